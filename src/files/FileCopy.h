#pragma once
// Copying, duplicating and moving on bare file-system references. Status
// codes, never thrown.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CTask;

// While the folder holds an item of the name, raises the number in front of
// the extension ("Song.mp3", "Song 1.mp3", "Song 2.mp3"); changed tells
// whether the name moved.
int FSrUniqueName(const FSRef& folder, SuperString* name, bool* changed);

// Copies the file's data into the folder under newName (null: the file's own
// name), creating or truncating the target. With skip nothing is copied and 0
// answered when the name, or "~" and the name, is already taken. A task gets
// the size and the bytes written, and may stop the copy (its status is
// answered); a failed or stopped copy leaves no partial file behind.
int FSrCopyFileToFolder(const FSRef& folder, const FSRef& file, const SuperString* newName, FSRef* out,
                        bool skip, CTask* task);
// Copies a folder with its whole content into destination under name (empty:
// its own name); folder then names the copy. Links are copied as links.
int FSrCopyToFolder(const FSRef& destination, FSRef* folder, bool skip, SuperString name);
// Copies the object into its own folder under its name made unique there;
// ref then names the copy. A null name means the object's own.
int FSrDuplicate(FSRef* ref, SuperString* name);
// Moves the item into the folder under newName (empty: its own name). An
// item of that name already there goes to the trash first; across volumes
// the item is copied and the source deleted. item follows the object.
int FSrMoveFile(const FSRef& folder, FSRef* item, const SuperString& newName);
// Moves the object to the trash of its volume; ref follows it there.
int FSrMoveToTrash(FSRef* ref);
