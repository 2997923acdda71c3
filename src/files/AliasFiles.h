#pragma once
// The desktop around files: items still named after the product's earlier
// name brought over to the current one, and the calls that have nothing to
// do on this platform. Alias files (symbolic links) are made and resolved
// with FSrCreateAliasFile and FSrResolveAlias (FileServices.h); reveal and
// launch are FSrRevealInFinder (FinderServices.h) and FSrLaunchInFinder
// (FileRefServices.h).

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// The name the product carried before.
extern const char* const kOldProductName;

// Finds wantedName in parent (a folder through a link to it). When only the
// old-named item exists it is renamed (and the folder a link of that name
// points at as well, the link following it); when neither exists the item
// is made. out receives the item, a link's target for a link.
int FSrUpgradeName(const FSRef& parent, bool isFolder, const SuperString& wantedName, FSRef* out);

// Nothing to do here; each answers 0.
int FSrLaunchWithApp(const FSRef& file, const FSRef& app, bool flag);
int FSrEjectVolume(const FSRef& volume);
int FSrUpgradeToSharedPrefs(FSRef* ref);
// Drags carry no trash information here: reports the call, answers false.
bool DragWentToTrash(const void* drag, bool* wentToTrash);
