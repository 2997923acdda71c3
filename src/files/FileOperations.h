#pragma once
// Trashing, temporary items, safe replacement and volume questions on bare
// file-system references. Status codes, never thrown, never an alert; a
// failing step is logged with its "### Error" text. Copying, moving and
// unique names are in FileCopy.h; deleting in FinderServices.h.

#include "files/FileCopy.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// The trash of the object's volume (the freedesktop trash: its "files"
// folder, each item with a ".trashinfo" record in "info"). The name is made
// unique in the trash and in the object's own folder, where the object is
// renamed first when it had to change. ref follows the object.
int pp_FSrMoveToTrash(FSRef* ref);
// pp_FSrMoveToTrash, once more after -5000.
int p_FSrMoveToTrash(FSRef* ref);

// The sidecar of an object: "<name without extension>.xattr" beside it. A
// sidecar has no sidecar of its own.
bool FSrGetSidecar(const FSRef& ref, FSRef* sidecar);

// Whether both lie on one volume; false on error.
int FSrOnSameVolume(const FSRef& a, const FSRef& b, bool* same);

enum FSCreateTempType : int {
    FSCreateTemp_NONE = 0,   // only the fresh, uniquely named folder
    FSCreateTemp_FILE = 1,   // a named file inside it
    FSCreateTemp_FOLDER = 2, // a named folder inside it
};
// A fresh folder named after the clock in the program's temporary folder of
// the volume, and in it the item of the kind (named "temp" when name is
// empty). out names the item made.
int FSrCreateTemp(FSCreateTempType kind, FSRef* out, const SuperString& name, short vRefNum);
// Deletes an item FSrCreateTemp made (a file or a folder) together with the
// fresh folder made for it; nothing for an empty reference.
int FSrDeleteTemp(const FSRef& item);

// Puts the replacement's content in the target's place. Afterwards
// replacement names the object in the target's place; target names the old
// content (at the replacement's former place) after an exchange, nothing
// after a replace. The sidecars travel along with carrySidecar.
int FSrReplaceObject(FSRef* target, FSRef* replacement, bool carrySidecar, bool exchange);

// The root folder of the object's volume, and whether the object is it.
int FSrGetParentVolume(const FSRef& ref, FSRef* root);
int FSrIsVolume(const FSRef& ref, bool* isVolume);
