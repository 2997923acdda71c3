// Sonvi: the karaoke host. Start-up grows here as the subsystems arrive.

#include <cstdio>

#include "foundation/SuperString.h"
#include "threads/CThreads.h"

int main(int, char**) {
    // Before any text is made: zero-terminated texts are read in this encoding.
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    // The main thread's identity comes before anything that logs or formats.
    CThreads::Preallocate();

    SuperString banner;
    banner.ssprintf("Sonvi %s", SONVI_VERSION);
    std::printf("%s\n", banner.utf8_cstr());
    return 0;
}
