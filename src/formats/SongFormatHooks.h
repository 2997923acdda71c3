#pragma once
// What loading a song asks of the file formats (zipped songs, KMA
// containers, CAVS graphics, the lyrics layer), installed into the songs'
// hooks. The application installs them at start-up with its zipper; tests
// that load songs install them with one of their own.

class CZipper;

// zipper answers the zip manager the songs' zips are opened through; null
// (or a null answer) leaves zipped songs unopened (-43).
void InstallSongFormatHooks(CZipper* (*zipper)());
