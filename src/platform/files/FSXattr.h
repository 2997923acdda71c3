#pragma once
// Extended attributes of files, and whether a file system keeps them. Every
// call answers 0 or the system's error number (ENODATA for a missing
// attribute), never throws. Names are full attribute names ("user.x").

#include <string>

// The value of an attribute; at most cap bytes are accepted (E2BIG beyond).
// The size may change between asking and reading: a value that grew is read
// again.
int FSGetXattr(const std::string& path, const std::string& name, std::string* value,
               size_t cap = 64 * 1024);
int FSSetXattr(const std::string& path, const std::string& name, const std::string& value);
int FSRemoveXattr(const std::string& path, const std::string& name);

// Whether the file system of the path (of its folder when the path names
// nothing yet) refuses user attributes, so that metadata must go into the
// ".xattr" side file: vfat, exfat, ramfs, NFS, tmpfs before Linux 6.6.
bool FSMustUseSideFile(const std::string& path);

// The question FSMustUseSideFile asks of the file system: the error number
// of reading a user attribute of the path (0 or ENODATA where attributes are
// kept). Tests install another answer; null restores the file system's.
using FSXattrProbe = int (*)(const char* path);
FSXattrProbe FSSetXattrProbe(FSXattrProbe probe);
