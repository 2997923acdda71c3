#pragma once
// The binary song table "Songs.vtd": a 24-byte file header, then one record
// per song, each a fixed header (64 bytes up to version 1.5, 100 bytes from
// 1.6 to 1.10) and a block of texts and file locations. Saves write the
// table big-endian, except the date added and the project and launch-file
// location starts, which every table holds little-endian; the reader takes
// either order and repairs both layouts.
//
// The reader trusts nothing in the file: a block longer than what is left,
// offsets out of order or past the block and texts without their NUL end the
// table there, and nothing of that record is used.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cf/CoreFoundation.h"

constexpr size_t kSDB_TableHeaderSize = 24;
constexpr size_t kSDB_RecordHeaderSize = 100;
constexpr size_t kSDB_OldRecordHeaderSize = 64;
constexpr UInt16 kSDB_TableMajor = 1;
constexpr UInt16 kSDB_TableMinor = 10;

// Version number: major in the high 16 bits.
constexpr long SDB_TableVersion(long major, long minor) {
    return major * 65536 + minor;
}

struct SDB_TableHeader {
    UInt16 format = 1;
    UInt16 major = kSDB_TableMajor;
    UInt16 minor = kSDB_TableMinor;
    UInt8 flags = 0; // bit 0: the file formats were scanned
    UInt32 count = 0;
};

// Flags word of a record.
enum : UInt16 {
    kSDB_RecPush2 = 0x0001,
    kSDB_RecPush3 = 0x0002,
    kSDB_RecAliasCDG = 0x0004,
    kSDB_RecAliasAudio = 0x0008,
    kSDB_RecAliasZip = 0x0010,
    kSDB_RecMissing = 0x0020,
    kSDB_RecPush4 = 0x0040,
    kSDB_RecAliasProject = 0x0080,
    kSDB_RecAliasLaunch = 0x0100,
    kSDB_RecNoCDG = 0x0200,
};

// The five locations of a record in block order and their file roles.
constexpr int kSDB_LocationCount = 5;
extern const int kSDB_LocationRoles[kSDB_LocationCount]; // 1, 0, 2, 10, 11
extern const UInt16 kSDB_LocationAliasBits[kSDB_LocationCount];

// A record's fixed fields in host order.
struct SDB_RecordFields {
    UInt32 songID = 0;
    UInt32 duration = 0;
    UInt32 track = 0;
    SInt32 timesSung = 0;
    SInt64 date = 0; // seconds since 1904; 0 none
    UInt32 size = 0;
    UInt8 rating = 0;
    UInt8 vocalTrack = 0;
    SInt8 pitch = 0;
    UInt8 tempo = 0; // percent; 0 = 100 %
    UInt16 year = 0;
    UInt16 flags = 0;
    UInt16 graphicChannels = 0;
    UInt32 fileType = 0;
    UInt32 start = 0;
    UInt32 dateAdded = 0; // the disk form of a ShortDateTime
};

// One location as read: empty, an alias record's bytes, or a path.
struct SDB_Location {
    bool alias = false;
    std::string bytes; // the path without its NUL, or the alias record
    bool empty() const { return bytes.empty(); }
};

// One record as read, texts as their raw bytes.
struct SDB_ParsedRecord {
    SDB_RecordFields fields;
    bool oldForm = false; // the 64-byte header: name, artist, album, three paths
    std::string title, artist, album, genre, comment;
    SDB_Location locations[kSDB_LocationCount];
    UInt32 blockLength = 0;
};

// What a new record holds; texts in UTF-8, locations as paths (empty: none).
struct SDB_RecordContent {
    SDB_RecordFields fields;
    std::string title, artist, album, genre, comment;
    std::string locations[kSDB_LocationCount];
};

// The header's 24 bytes.
void SDB_EncodeTableHeader(const SDB_TableHeader& header, bool bigEndian, UInt8 out[kSDB_TableHeaderSize]);
// The order follows from the major version read big-endian (1 to 3).
void SDB_DecodeTableHeader(const UInt8 in[kSDB_TableHeaderSize], SDB_TableHeader* header, bool* bigEndian);

// The record header (100 bytes) and block of a song, as a save writes them.
void SDB_EncodeRecord(const SDB_RecordContent& content, bool bigEndian, std::vector<UInt8>* header,
                      std::vector<UInt8>* block);

// Why a record ends the table.
enum SDB_RecordCheck : int {
    kSDB_RecOK = 0,
    kSDB_RecEnd = 1,       // song ID 0: the table ends here
    kSDB_RecBadLength = 2, // a block of 0 bytes, or longer than the bytes left
    kSDB_RecBadLayout = 3, // offsets out of order or past the block, a text without its NUL
};

// The reading side of one record: decode the header, check it against the
// bytes left in the file, then take the block apart.
class SDB_RecordReader {
public:
    SDB_RecordReader(long version, bool bigEndian);
    size_t HeaderSize() const { return i_oldForm ? kSDB_OldRecordHeaderSize : kSDB_RecordHeaderSize; }
    // Decodes (and repairs) the header; the block length to read next.
    SDB_RecordCheck DecodeHeader(const UInt8* header, UInt64 bytesLeft, UInt32* blockLength);
    // Takes the block apart into the record.
    SDB_RecordCheck DecodeBlock(const UInt8* block, UInt32 length, SDB_ParsedRecord* out);
    const SDB_RecordFields& Fields() const { return i_fields; }

private:
    bool i_bigEndian;
    bool i_oldForm;
    SDB_RecordFields i_fields;
    // The block offsets: 100-byte headers artist, album, genre, comment, CD+G,
    // audio, zip, project, launch, launch end, final, length; 64-byte headers
    // artist, album, CD+G, audio, zip, length.
    UInt32 i_offsets[12] = {};
};

// Set only while a verified save writes its songs: every location is looked
// up and the song's missing mark follows what was found.
extern bool g_verify_on_saveB;
