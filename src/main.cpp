// Sonvi: the karaoke host.

#include <cstdio>
#include <cstdlib>

#include "app/AppMain.h"
#include "foundation/HugePageHeap.h"

int main(int argc, char** argv) {
    // Before anything is made: a library of 100,000 songs is some 500 MB of
    // small objects, made in one go at start-up.
    ReserveHugePageHeap(size_t(1) << 30);
    // A start-up step that throws has reported its own failure; the objects
    // built before it are gone by now.
    try {
        return AppMain(argc, argv);
    } catch (int err) {
        std::fprintf(stderr, "Sonvi could not start: %d\n", err);
    } catch (...) {
        std::fprintf(stderr, "Sonvi could not start\n");
    }
    return EXIT_FAILURE;
}
