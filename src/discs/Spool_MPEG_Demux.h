#pragma once
// The audio of an MPEG (or any other) file as a WAV file of 44,100 Hz stereo
// 16-bit PCM, made by Debian's ffmpeg run as a child process with an
// argument vector (never a shell) into a temporary file of its own.

#include "platform/files/FSRef.h"

// The tool: the program's own folder, "/usr/local/bin", then the PATH. Empty
// when there is none.
std::string FindFFmpeg();

// Blocks the calling worker while ffmpeg runs. On success *wavOut names the
// WAV file (the caller deletes it with FSrDeleteTemp). Without ffmpeg the
// user is told (posted to the main thread) and -1 answered; a failed run
// answers -1 and leaves no file.
int Spool_MPEG_Demux(const FSRef& source, FSRef* wavOut);

// Start-up: the decoded-audio streams fall back to this demultiplexer.
void InstallMpegDemux();
