/*
 * Returns the standard song-name template, with or without spaces around its last two dashes.
 */
#include "prefs/NameTemplates.h"

SuperString GetNameTemplate_LTRS(bool spaced) {
    return SuperString(spaced ? "L-T - R - S" : "L-T-R-S");
}

SuperString GetNameTemplate_LTRSV(bool spaced) {
    return SuperString(spaced ? "L-T - R - S (V)" : "L-T-R-S (V)");
}
