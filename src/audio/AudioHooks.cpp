/*
 * One hooks table for the process, built on first use and returned by reference.
 */
#include "audio/AudioHooks.h"

CAudioHooks& AudioHooks() {
    static CAudioHooks hooks;
    return hooks;
}
