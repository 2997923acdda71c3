/*
 * Answers that boolean preference, or false when no preferences object exists.
 */
#include "audio/MultiBinBurn.h"

#include "prefs/CPreferences.h"

bool Is_1050_Burn() {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetAs_Bool("Always use multiple bin files for burning");
}
