#include "app/CBurner.h"

#include <strings.h>

#include "app/CApp.h"
#include "app/CPluginManager.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/SuperString.h"
#include "net/CCheckVersion.h"

namespace {

constexpr const char kBurnerVersion[] = "1.0f3";

OSType BurnerType() {
    return kPlugin_Burn;
}

// 1.0f3 in the packed form of a version resource: major, minor and dot,
// stage (0x80 final), build.
uint32_t BurnerPluginVers() {
    return 0x01008003;
}

int32_t BurnerAPIVers() {
    return 9;
}

CFStringRef BurnerGetName() {
    // Made once and kept for the life of the process.
    static const SuperString s_name = [] {
        CFStringRef text = CFStrLocalize(CFSTR("BurnStrings"), CFSTR("Sonvi Burning Plugin, v"), nullptr);
        SuperString name(text, false);
        name.append_cstr(kBurnerVersion);
        return name;
    }();
    return s_name.ref();
}

int BurnerGetStatus(CFStringRef* text) {
    if (text) *text = nullptr;
    return 0;
}

// The embedded burner has no update check of its own.
int BurnerCheckForUpdate() {
    return 0;
}

struct EntryRec {
    const char* name;
    void* entry;
};

const EntryRec kEntries[] = {
    {"PluginVers", reinterpret_cast<void*>(&BurnerPluginVers)},
    {"API_Vers", reinterpret_cast<void*>(&BurnerAPIVers)},
    {"GetName", reinterpret_cast<void*>(&BurnerGetName)},
    {"GetStatus", reinterpret_cast<void*>(&BurnerGetStatus)},
    {"CheckForUpdate", reinterpret_cast<void*>(&BurnerCheckForUpdate)},
};

} // namespace

int CBurner::GetFunctionPtr(const char* name, void** out) {
    if (out) *out = nullptr;
    for (const EntryRec& rec : kEntries) {
        if (name && strcasecmp(name, rec.name) == 0) {
            if (out) *out = rec.entry;
            return 0;
        }
    }
    AssertAlert("0", __FILE__, __LINE__);
    return -9072;
}

CBurner::~CBurner() {
    if (CApp* app = CApp::Get())
        if (app->GetPlugin(kPlugin_Burn) == this) app->SetPlugin(kPlugin_Burn, nullptr);
}

void NewEmbeddedBurner(CPluginManager* manager) {
    auto* burner = new CBurner;
    // The burner's record for update checks, which registering claims.
    PS_CBRec_Root record;
    record.kind = kPS_CB_NewVersData;
    record.callbackProc = &CB_S_PluginCallbackProc;
    CB_S_PluginCallbackProc(&record);
    if (CApp* app = CApp::Get()) app->SetPlugin(kPlugin_Burn, burner);
    // The compiled-in burner is registered whatever the binding answers.
    burner->Initialize(&BurnerType);
    if (manager)
        manager->Register(burner);
    else
        delete burner;
}
