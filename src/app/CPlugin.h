#pragma once
// An add-on: an optional feature reached through a few entry points looked
// up by name. Every add-on of this program is compiled in, so a subclass
// answers the names from a table of its own; only an add-on made over a
// loadable library looks them up there.

#include <cstdint>

#include "foundation/FourCharCodes.h"
#include "platform/cf/CFBase.h"

class QLibrary;

// The entry points every add-on has, by the names "PluginVers", "API_Vers",
// "GetName", "GetStatus" and "CheckForUpdate".
using PluginTypeProc = OSType (*)();
using PluginVersProc = uint32_t (*)();
using PluginAPIVersProc = int32_t (*)();
// The add-on's display name; the caller does not own it.
using PluginNameProc = CFStringRef (*)();
using PluginStatusProc = int (*)(CFStringRef* text);
using PluginUpdateProc = int (*)();

// Status of a name that cannot be bound.
constexpr int kPlugin_EntryMissing = 4;

class CPlugin {
public:
    // The library (owned; may be null) is the one a bundle add-on lives in.
    explicit CPlugin(QLibrary* library = nullptr);
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    // The entry point of that name: 0 and the pointer when found, 4 and null
    // when not. The base looks in the library.
    virtual int GetFunctionPtr(const char* name, void** out);
    virtual ~CPlugin();
    // Keeps the type function and binds the common entry points in their
    // order; the first one missing ends it with 4, the later ones unbound.
    virtual int Initialize(PluginTypeProc typeProc);
    // The add-on's status text (not owned) and its status.
    virtual int GetStatus(CFStringRef* text);
    // The add-on looks for an update of itself; whatever it throws comes
    // back as a status.
    virtual int CheckForUpdate();
    virtual void* GetUserData() { return i_userDataP; }
    virtual void SetUserData(void* data) { i_userDataP = data; }

    // The type code from the type function; 0 before Initialize.
    OSType GetType() const { return i_typeProc ? i_typeProc() : 0; }
    // The display name from "GetName" (not owned); null while unbound.
    CFStringRef GetName() const { return i_getNameProc ? i_getNameProc() : nullptr; }

protected:
    PluginTypeProc i_typeProc = nullptr;
    PluginVersProc i_pluginVersProc = nullptr;
    PluginAPIVersProc i_apiVersProc = nullptr;
    PluginNameProc i_getNameProc = nullptr;
    PluginStatusProc i_getStatusProc = nullptr;
    PluginUpdateProc i_checkForUpdateProc = nullptr;
    void* i_userDataP = nullptr;
    QLibrary* i_libraryP = nullptr;
};

// What an add-on asks of the program through the host callback.
enum PS_CallbackKind : int16_t {
    kPS_CB_PostAlert = 1,     // data: a UTF-8 text, posted as an alert
    kPS_CB_NewVersData = 8,   // data out: a new, empty version record
    kPS_CB_CheckVersion = 9,  // data: the version record to check
};

struct PS_CBRec_Root;
using PS_CallbackProc = int (*)(PS_CBRec_Root* record);

struct PS_CBRec_Root {
    int16_t kind = 0;
    PS_CallbackProc callbackProc = nullptr;
    void* moreP = nullptr;
    void* dataP = nullptr;
    uint8_t result = 0;
};

// The host callback every add-on is given. Always answers 0.
int CB_S_PluginCallbackProc(PS_CBRec_Root* record);
