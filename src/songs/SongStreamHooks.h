#pragma once
// What the audio engine's streams ask of a song (its name, key adjust, file
// type and the temporary copy of its media), installed into the engine's
// hooks (AudioHooks). The application calls this at start-up; tests that
// decode through songs call it too.

void InstallSongStreamHooks();
