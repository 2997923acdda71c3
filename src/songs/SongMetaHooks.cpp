/*
 * Keeps one process-wide CSongMetaHooks, created on first call.
 */
#include "songs/SongMetaHooks.h"

CSongMetaHooks& SongMetaHooks() {
    static CSongMetaHooks s_hooks;
    return s_hooks;
}
