#pragma once
// KFN karaoke containers are only inspected: the header's fields and the
// file directory go to the log, and the songs are never converted.

#include <cstdint>
#include <vector>

#include "platform/files/FSRef.h"

// Logs the header and the directory; always false (not CD+G). A short read,
// a negative length or one longer than the rest of the file ends the walk,
// keeping what was logged.
bool KFN_IsCDG(const FSRef& file);
// 0: nothing is converted.
unsigned long KFN_GetSize(const std::vector<uint8_t>& in);
// Leaves out as it is.
void KFN_Convert(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
