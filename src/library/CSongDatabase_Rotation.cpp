// The singer rotation and its display, as far as the library needs them so
// far: the rebuilds change nothing, the rotation has no upcoming entries and
// the messenger line shows none.

#include "library/CSongDatabase.h"

void CSongDatabase::Rebuild_Rotation_KJ(bool) {}

void CSongDatabase::Rebuild_Rotation_Audience(bool) {}

void CSongDatabase::GetRotationList(short, std::vector<CPlayListItem*>*, bool) {}

void CSongDatabase::ShowMessengerRotation(bool) {}
