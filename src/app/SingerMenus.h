#pragma once
// The singers popup of the track table's singer cells and the new singer it
// offers. Main thread.

class CSinger;
class QMenu;

// Menu 231 rebuilt: 1 "New Singer…", 3 "No Singer", then the venue's
// singers by name (their readable names); null without a library.
QMenu* UpdateMenus_Singers(bool);
// Asks for the new singer's name and makes him; null when the user
// cancelled or no singer could be made.
CSinger* HandleMenu_NewSinger();
