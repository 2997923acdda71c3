#include "audio/CLame.h"

#include <atomic>

namespace {

// Whether libmp3lame is linked into the program. It is not yet: until it is,
// nothing may offer MP3 as the format to export or import with.
constexpr bool kEncoderLinked = false;

// -1: the linked answer; 0 or 1: a test's stand-in.
std::atomic<int> s_forTesting{-1};

} // namespace

bool CLame::IsAvailable() {
    const int forced = s_forTesting.load();
    return forced < 0 ? kEncoderLinked : forced != 0;
}

void CLame::SetAvailableForTesting(bool available) {
    s_forTesting = available ? 1 : 0;
}

void CLame::ClearAvailableForTesting() {
    s_forTesting = -1;
}
