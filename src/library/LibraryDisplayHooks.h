#pragma once
// The display's questions about a playing song and the library's answers:
// the CD+G player's song (its graphics record, clock, end and store) and a
// video song's movie (its stored size and duration, trims, reports).
// The application installs them at start-up; tests of the library may too.

// Once is enough; a second call changes nothing.
void InstallLibraryDisplayHooks();
