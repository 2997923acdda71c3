#pragma once
// Whether burn images are written as one BIN file per track: the preference
// "Always use multiple bin files for burning" (off while no preferences exist).
bool Is_1050_Burn();
