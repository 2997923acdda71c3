#pragma once
// The kernel's table of mounts (/proc/self/mountinfo): one line a mount,
// "id parent major:minor root mountpoint options [optional...] - fstype source
// superoptions", blanks, tabs, line feeds and backslashes inside a field
// written as octal escapes ("\040").

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    bool hasDevice = false; // the major:minor field was readable
    unsigned major = 0;
    unsigned minor = 0;
    std::string root; // the part of the file system mounted: "/" for all of it
    std::string mountPoint;
    std::string fsType; // empty when the line has no "-" separator
    std::string source;
};

// The mounts of the table's text, in its order; lines of fewer than five
// fields are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);
// The mounts of the table in the file; none when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mountinfo");
// A field with its octal escapes replaced by their bytes.
std::string UnescapeMountField(std::string_view field);
