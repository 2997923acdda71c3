/*
 * Keeps one process-wide CSongNameHooks, created on first call.
 */
#include "songs/SongNameHooks.h"

CSongNameHooks& SongNameHooks() {
    static CSongNameHooks s_hooks;
    return s_hooks;
}
