#pragma once
// The add-ons the program loaded, owned in the order they were registered:
// each one's loading and unloading is logged, and each may look for updates
// of itself.

#include <vector>

class CPlugin;

class CPluginManager {
public:
    // Creates the compiled-in add-ons, each of which registers itself.
    CPluginManager();
    CPluginManager(const CPluginManager&) = delete;
    CPluginManager& operator=(const CPluginManager&) = delete;
    // Unloads the add-ons in their order of registration.
    ~CPluginManager();

    // Takes the add-on over ("Loaded: " and its name in the log) and gives it
    // the update checker's unclaimed version record.
    void Register(CPlugin* plugin);
    // Every add-on, in order, looks for an update of itself.
    void DoVersionCheck();

    const std::vector<CPlugin*>& Plugins() const { return i_plugins; }

private:
    std::vector<CPlugin*> i_plugins;
};
