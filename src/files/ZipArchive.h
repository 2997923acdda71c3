#pragma once
// Zip archives, through the system's zip and unzip tools run with argument
// vectors: no name ever passes through a shell.

#include "foundation/SuperString.h"

// Unpacks the archive into the folder; existing files are replaced only with
// overwrite. Member names never climb out of the folder. 0 on success,
// otherwise the tool's exit status (127 when it cannot be started).
int UnzipFile(const SuperString& archivePath, const SuperString& destinationPath, bool overwrite);

// Packs one file into the archive (created, or updated when it exists)
// without its folder path and at best compression; the tool's temporary
// files go to /tmp. 0 on success, otherwise as UnzipFile.
int ZipFileInto(const SuperString& archivePath, const SuperString& filePath);

// The tool's status when it could not be started at all.
constexpr int kZipToolMissing = 127;
