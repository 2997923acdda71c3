#pragma once
// The download of a song's remote audio stream into memory.

#include <vector>

#include "foundation/SuperString.h"

class CSong;

// The bytes behind the URL. The song's current-request slot holds the
// request while it runs, so that stopping or disposing of the song aborts
// it; a song already being stopped downloads nothing. Failures are thrown.
void RemoteURL_GetEssence(const SuperString& url, bool escape, CSong* song, std::vector<unsigned char>* bytes);

// Aborts the request in the song's current-request slot, if one runs; with
// wait, returns once its worker has let go of the song (the main thread
// handles events meanwhile, as the abort ends the request through them).
void AbortSongDownload(CSong* song, bool wait);
