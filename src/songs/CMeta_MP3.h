#pragma once
// The metadata of an MP3 file: its ID3 tag read into the common keys and
// written back as an ID3v2 tag (UTF-16 text, no ID3v1 tag), with a backup
// duplicate of the file and a size check that puts the original back when a
// write damaged it. It also reads the private frame in which some karaoke
// MP3 files carry their CD+G graphics ('cavT' the graphics file's extension,
// 'cavD' its bytes).

#include <functional>

#include "files/CFileRef.h"
#include "platform/cf/CFString.h"
#include "songs/CMeta.h"

class CID3Tag;

class CMeta_MP3 : public CMeta {
public:
    // Makes the tag from the file (slowOut is set when that took more than
    // 5 s) and reads it when asked: all-capital name, artist and album come
    // back in title case, and surrounding quotes go.
    CMeta_MP3(CSong* songP, CFileRef* fileP, bool read, bool* slowOut);
    // Writes what changed; a failure is ignored.
    ~CMeta_MP3() override;

    CSong* GetSong() override { return i_songP; }
    OSStatus CustomToCommon(UInt32 key) override;
    OSStatus CommonToCustom(UInt32 key) override;
    // Duplicates the file beside itself and strips its tags.
    OSStatus Write_Start() override;
    // Writes the tag; reverts to the duplicate when ID3v2 was not written or
    // the file shrank below half its size. 1 for a write that was reverted.
    OSStatus Write_End() override;

    // The largest embedded graphics accepted, bytes: more than half an hour
    // of CD+G.
    static constexpr size_t kMaxEmbeddedSize = 16 * 1024 * 1024;

    // Test seam: called after the tag library's update with the file's path
    // and the tag types it reports written; answers the types to go on with.
    // Null for none.
    using UpdateHook = std::function<unsigned(const SuperString& path, unsigned written)>;
    static void SetUpdateHook(UpdateHook hook);

private:
    CID3Tag* i_tagP = nullptr;
    CFileRef i_dupeRef;
    CSong* i_songP;
};

// The system string encoding of an ID3 text encoding (0 ISO-8859-1, 1 UTF-16
// with a byte-order mark, 2 UTF-16 big-endian, 3 UTF-8); any other asserts
// and gives ASCII.
CFStringEncoding Encoding_ID3_To_CF(int id3Encoding);
