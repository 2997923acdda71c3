#pragma once
// The compiled-in disc-burning add-on (type 'burn'). So far it answers the
// entry points every add-on has; burning and the checks before a burn come
// with the burning itself.

#include "app/CPlugin.h"

class CPluginManager;

constexpr OSType kPlugin_Burn = FourCC("burn");

class CBurner : public CPlugin {
public:
    CBurner() = default;
    // Answers from the burner's own table of entry points; any other name
    // raises an assertion and answers -9072.
    int GetFunctionPtr(const char* name, void** out) override;
    // Takes itself out of the application's registry.
    ~CBurner() override;
};

// Makes the burner, registers it with the application under 'burn', binds
// it and hands it to the manager.
void NewEmbeddedBurner(CPluginManager* manager);
