#include "audio/CLame.h"

#include <atomic>

namespace {
// The encoder is linked into the program.
std::atomic<bool> s_available{true};
} // namespace

bool CLame::IsAvailable() {
    return s_available.load();
}

void CLame::SetAvailableForTesting(bool available) {
    s_available = available;
}
