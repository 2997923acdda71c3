#pragma once
// The name of the program's temporary folder at the root of a volume other
// than the home folder's: one for each user.

#include <unistd.h>

#include <string>

inline std::string FSVolumeTempFolderName() {
    return ".Sonvi Temp-" + std::to_string(geteuid());
}
