/*
 * Wraps one add-on's entry points. GetFunctionPtr finds an entry by name; the base looks it up in
 * the optional library. Initialize binds the common entries in a fixed order. GetStatus and
 * CheckForUpdate call their entries once bound. CB_S_PluginCallbackProc answers an add-on's
 * requests to the host: it posts alerts and routes version records to the application's update
 * checker.
 */
#include "app/CPlugin.h"

#include <QLibrary>

#include "app/CApp.h"
#include "foundation/AssertAlert.h"
#include "net/CCheckVersion.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

CPlugin::CPlugin(QLibrary* library) : i_libraryP(library) {}

// A null library skips the unload; deleting null does nothing.
CPlugin::~CPlugin() {
    if (i_libraryP) i_libraryP->unload();
    delete i_libraryP;
}

int CPlugin::GetFunctionPtr(const char* name, void** out) {
    void* found = nullptr;
    // On a miss, *out is set to null, so a caller can test either the pointer or the status.
    if (i_libraryP) found = reinterpret_cast<void*>(i_libraryP->resolve(name));
    if (out) *out = found;
    return found ? 0 : kPlugin_EntryMissing;
}

int CPlugin::Initialize(PluginTypeProc typeProc) {
    // The type function is kept before any lookup, so GetType works even when binding fails below.
    i_typeProc = typeProc;
    void* entry = nullptr;
    // A missing entry returns at once. The entries after it keep their earlier values (null on a
    // fresh add-on), so GetStatus and CheckForUpdate then answer kPlugin_EntryMissing.
    if (int err = GetFunctionPtr("PluginVers", &entry)) return err;
    i_pluginVersProc = reinterpret_cast<PluginVersProc>(entry);
    if (int err = GetFunctionPtr("API_Vers", &entry)) return err;
    i_apiVersProc = reinterpret_cast<PluginAPIVersProc>(entry);
    if (int err = GetFunctionPtr("GetName", &entry)) return err;
    i_getNameProc = reinterpret_cast<PluginNameProc>(entry);
    if (int err = GetFunctionPtr("GetStatus", &entry)) return err;
    i_getStatusProc = reinterpret_cast<PluginStatusProc>(entry);
    if (int err = GetFunctionPtr("CheckForUpdate", &entry)) return err;
    i_checkForUpdateProc = reinterpret_cast<PluginUpdateProc>(entry);
    return 0;
}

int CPlugin::GetStatus(CFStringRef* text) {
    if (!i_getStatusProc) return kPlugin_EntryMissing;
    return i_getStatusProc(text);
}

int CPlugin::CheckForUpdate() {
    if (!i_checkForUpdateProc) return kPlugin_EntryMissing;
    try {
        // The add-on's exceptions do not reach the caller; MapCurrentException turns the active
        // one into a status.
        return i_checkForUpdateProc();
    } catch (...) {
        return MapCurrentException();
    }
}

int CB_S_PluginCallbackProc(PS_CBRec_Root* record) {
    // A null record is ignored; every path answers 0.
    if (!record) return 0;
    CApp* app = CApp::Get();
    switch (record->kind) {
    case kPS_CB_PostAlert:
        // A null text posts nothing.
        if (record->dataP) PostAlert(static_cast<const char*>(record->dataP));
        break;
    case kPS_CB_NewVersData:
        // The checker keeps every record it made, so the add-on's lives
        // until the checker goes, after every add-on.
        record->dataP = app && app->i_checkVers ? app->i_checkVers->NewVersData() : nullptr;
        break;
    case kPS_CB_CheckVersion:
        // Without a checker or a record, the request is dropped and the add-on is not told.
        if (app && app->i_checkVers && record->dataP)
            app->i_checkVers->DoCheck(static_cast<CCheckVersData*>(record->dataP));
        break;
    // Unknown kinds are ignored.
    default:
        break;
    }
    return 0;
}
