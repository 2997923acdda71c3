/*
 * Owns the registered add-ons and drives them. Construction calls NewEmbeddedBurner with the
 * manager. Registration logs each add-on and stamps the checker's record 0 with its type.
 * Destruction unloads the add-ons one by one.
 */
#include "app/CPluginManager.h"

#include "app/CApp.h"
#include "app/CBurner.h"
#include "app/CPlugin.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "net/CCheckVersion.h"

namespace {

// The name is appended only when the add-on answers one, so an unbound add-on logs just the label.
void LogWithName(const char* label, const CPlugin* plugin) {
    SuperString line(label);
    if (CFStringRef name = plugin->GetName()) line.append(SuperString(name));
    Log(line);
}

} // namespace

CPluginManager::CPluginManager() {
    NewEmbeddedBurner(this);
}

CPluginManager::~CPluginManager() {
    // The list is swapped out first, so i_plugins is already empty while add-ons are deleted.
    std::vector<CPlugin*> plugins;
    plugins.swap(i_plugins);
    for (CPlugin* plugin : plugins) {
        LogWithName("Unloading: ", plugin);
        // The registry must not keep pointing at an add-on that is gone.
        if (CApp* app = CApp::Get()) app->ForgetPlugin(plugin);
        delete plugin;
    }
}

void CPluginManager::Register(CPlugin* plugin) {
    if (!plugin) return;
    LogWithName("Loaded: ", plugin);
    i_plugins.push_back(plugin);
    CApp* app = CApp::Get();
    // Without a checker or a record 0, the failed check is reported. The add-on stays registered,
    // but no record gets its type.
    CCheckVersData* record = app && app->i_checkVers ? app->i_checkVers->GetVersData(0) : nullptr;
    if (!record) {
        AssertAlert("versDataP", __FILE__, __LINE__);
        return;
    }
    record->SetType(plugin->GetType());
}

void CPluginManager::DoVersionCheck() {
    for (CPlugin* plugin : i_plugins) {
        LogWithName("VersionChecking: ", plugin);
        // The status is ignored, so one failing add-on does not stop the others.
        plugin->CheckForUpdate();
    }
}
