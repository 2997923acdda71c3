#pragma once
// KMA karaoke containers: a 256-byte header (album, artist, title, length
// as text, two payload sizes as digits) before one of three payloads: MP3
// audio, the marker "FEEDFACE" and CD+G packets; WMA audio interleaved with
// CD+G packets in chunks of 31,824 bytes; or a zipped song.
//
// Every read stays inside the loaded bytes: short files, missing NULs and
// markers in odd places give empty texts and ranges, never negative ones.

#include <cstdint>
#include <vector>

#include "platform/cf/CFBase.h"
#include "platform/files/FSRef.h"

struct FDB_Entry;

using KMA_Bytes = std::vector<uint8_t>;

// Payload kinds.
constexpr OSType kKMA_MP3 = 0x2E6D7033; // '.mp3'
constexpr OSType kKMA_WMA = 0x2E776D61; // '.wma'
constexpr OSType kKMA_ZIP = 0x2E7A6970; // '.zip'

// The header's title, artist, album and length text into the entry, the
// duration in CD sectors into its year field; the payload kind. Every "_"
// of the header's texts becomes a space in bytes. 0 when the file cannot be
// loaded.
OSType KMA_GetInfo(const FSRef& file, FDB_Entry* entry);
OSType KMA_GetInfo(KMA_Bytes& bytes, FDB_Entry* entry);
// A WMA payload's graphics and audio sizes in bytes (either pointer may be
// null); answers the duration in CD sectors.
long Get_WMA_Sizes(const KMA_Bytes& bytes, long* graphics, long* audio);
// Splits the file into an audio file and a ".cdg" file in a new folder of
// the temporary folder (a zipped payload: its extracted members). 0 on
// success; -1 after the alert "This KMA file has no data?"; else a status.
int KMA_Convert(const FSRef& file, FSRef* audio, FSRef* graphics);
// The split in memory, appended to the two outputs; answers the kind. A
// zipped payload appends nothing.
OSType KMA_Convert(KMA_Bytes& bytes, KMA_Bytes& graphics, KMA_Bytes& audio, FDB_Entry* entry);
// A zipped payload: with both outputs its members are extracted and kept
// (answer 0), without them its duration in CD sectors is answered. Failures
// are thrown; the payload's own temporary folder is deleted on every path.
unsigned long Get_ZIP_Info(const KMA_Bytes& bytes, FSRef* audio, FSRef* graphics);
