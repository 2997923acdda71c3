#pragma once
// A soak test runs a short form in the suite, enough to show the fault it
// looks for on most runs, and its full form from scripts/soak.sh, which sets
// SONVI_SOAK.

#include <cstdlib>
#include <string_view>

inline bool SoakRun() {
    const char* value = std::getenv("SONVI_SOAK");
    return value && *value && std::string_view(value) != "0";
}

// The suite's count, or the soak's.
template <class T>
T SoakCount(T suite, T soak) {
    return SoakRun() ? soak : suite;
}
