#pragma once
// Saving the library: "Library.xml", the dirty lists and singers, and the
// song table's save task; whether anything still saves, and the wait for
// all saves.

class CPlayList;
class CSinger;
class CSongDatabase;

// The save itself, on the main thread: the singer's files, or the list's,
// or (neither given) the whole library.
void SaveXML_MainThread(CSongDatabase* db, int saveType, CSinger* singer, CPlayList* list);
// Whether the singer, the list or (neither given) anything of the library
// still saves; the song table's saves count only with includingTable.
bool IsSaving(CSongDatabase* db, bool includingTable, CSinger* singer, CPlayList* list);
// Waits, keeping the main thread's calls and timers running, until nothing
// of the request saves; every sixth round without an XML save running saves
// again. After the bound (seconds) it logs what still saves and returns.
// False when it returns.
bool WaitForAllSaves(CSongDatabase* db, int saveType, CSinger* singer, CPlayList* list);
// The bound of WaitForAllSaves (default two minutes); answers the previous.
double SetWaitForSavesBound(double seconds);
// The request from any thread: on a worker it travels to the main thread
// and waits while another XML save runs.
void SaveXML_Request(CSongDatabase* db, bool wait, int saveType, CSinger* singer, CPlayList* list);
