// Sonvi: the karaoke host.

#include <cstdio>
#include <cstdlib>

#include "app/AppMain.h"

int main(int argc, char** argv) {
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
