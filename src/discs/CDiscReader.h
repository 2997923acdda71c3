#pragma once
// The disc reader: opens a CD drive and reads the disc's table of contents.

#include <cstdint>
#include <vector>

#include "discs/FDB_Records.h"
#include "foundation/SuperString.h"

// Start-up: the volume layer reads audio CDs' tables of contents through
// this reader.
void InstallDiscTocReader();

class CDiscReader {
public:
    CDiscReader() = default;
    ~CDiscReader();
    CDiscReader(const CDiscReader&) = delete;
    CDiscReader& operator=(const CDiscReader&) = delete;

    // Opens the CD in the device ("sr0" or "/dev/sr0") and reads its table of
    // contents; 0 when both succeeded. The volume number and the flag are
    // kept for the callers that pass them.
    int Open(short vRefNum, const SuperString& bsdName, bool = false);
    void Close();

    bool IsOpen() const { return i_fd >= 0; }
    // The start of each track, then the lead-out.
    const std::vector<FDB_Toc>& GetToc() const { return i_toc; }
    int GetAudioTrackCount() const { return i_audioTracks; }

private:
    int i_fd = -1;
    short i_vRefNum = 0;
    int i_audioTracks = 0;
    std::vector<FDB_Toc> i_toc;
};
