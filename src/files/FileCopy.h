#pragma once
// Copying, duplicating and moving on bare file-system references. Status
// codes, never thrown.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CTask;

// Advances the number at the end of the name before its extension (from the
// last "." on): "Take 9.wav" becomes "Take 10.wav", "Track12.cdg" "Track
// 13.cdg", "Notes" "Notes 1", ".hidden" " 1.hidden".
void FSrIncName(SuperString* name);
// While the folder holds an item of the name, advances it (FSrIncName);
// changed tells whether the name moved.
int FSrUniqueName(const FSRef& folder, SuperString* name, bool* changed);

// Copies the file's data into the folder under newName (null: the file's own
// name), creating or truncating the target. With skip nothing is copied and 0
// answered when a file of the name, or of "~" and the name, is there. A task
// gets the size and the bytes written, and may stop the copy (its status is
// answered); a failed or stopped copy leaves no partial file of its own
// making behind. A copy onto the source itself answers -48.
int FSrCopyFileToFolder(const FSRef& folder, const FSRef& file, const SuperString* newName, FSRef* out,
                        bool skip, CTask* task);
// Copies a file, or a folder with its whole content, into destination under
// name (empty: its own name); object then names the copy. A folder of that
// name already there is copied into; the first child that fails stops the
// copy. Links inside a tree are copied as links.
int FSrCopyToFolder(const FSRef& destination, FSRef* object, bool skip, SuperString name);
// Copies the object into its own folder under its name made unique there;
// ref then names the copy. The text is neither read nor written.
int FSrDuplicate(FSRef* ref, SuperString* unused);
// Moves the item into the folder under newName (empty: its own name). With a
// new name the item is renamed in its own folder first, and an object of that
// name in the destination fails the move (-50): callers make the name unique.
// Without one, such an object goes to the trash first. Across volumes the
// item is copied and the source deleted. item follows the object.
int FSrMoveFile(const FSRef& folder, FSRef* item, const SuperString& newName);
// Moves the object's sidecar (if any), then the object, to the trash of its
// volume (FileOperations.h); ref follows the object there.
int FSrMoveToTrash(FSRef* ref);
