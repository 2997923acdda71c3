#pragma once
// Start-up: the disc reader reads a playlist disc's songs through the list.

void InstallPlaylistDiscDurations();
