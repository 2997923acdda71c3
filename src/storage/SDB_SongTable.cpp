/*
 * Converts the song table between memory and its binary form: a table header with format, version,
 * flags and record count, then records that pair a fixed field header with a block of
 * NUL-terminated strings located by offsets kept in that header. The byte order is per table and
 * guessed on read from the major version. Reading a record takes two calls on one
 * SDB_RecordReader: DecodeHeader fills and checks fields and offsets, then DecodeBlock cuts the
 * strings out using the saved offsets. Tables up to version 1.5 use an older record form with six
 * offsets instead of twelve.
 */
#include "storage/SDB_SongTable.h"

#include <algorithm>
#include <cstring>

const int kSDB_LocationRoles[kSDB_LocationCount] = {1, 0, 2, 10, 11};
// One flag bit per location, in location order; DecodeBlock keeps a location's raw bytes when its
// bit is set in the record flags.
const UInt16 kSDB_LocationAliasBits[kSDB_LocationCount] = {kSDB_RecAliasCDG, kSDB_RecAliasAudio, kSDB_RecAliasZip,
                                                           kSDB_RecAliasProject, kSDB_RecAliasLaunch};

namespace {


// Fixed-width reads and writes in either byte order; for example 0x11223344 written big-endian is
// 11 22 33 44, little-endian 44 33 22 11.
UInt16 Get16(const UInt8* p, bool big) {
    return big ? UInt16((p[0] << 8) | p[1]) : UInt16((p[1] << 8) | p[0]);
}
UInt32 Get32(const UInt8* p, bool big) {
    return big ? (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3])
               : (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | UInt32(p[0]);
}
// In big-endian form the first four bytes are the high word, in little-endian form the low word.
UInt64 Get64(const UInt8* p, bool big) {
    const UInt64 first = Get32(p, big), second = Get32(p + 4, big);
    return big ? (first << 32) | second : (second << 32) | first;
}
void Put16(UInt8* p, UInt16 v, bool big) {
    p[big ? 0 : 1] = UInt8(v >> 8);
    p[big ? 1 : 0] = UInt8(v);
}
void Put32(UInt8* p, UInt32 v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = UInt8(v >> (8 * i));
}
void Put64(UInt8* p, UInt64 v, bool big) {
    for (int i = 0; i < 8; ++i) p[big ? 7 - i : i] = UInt8(v >> (8 * i));
}
UInt32 Swap32(UInt32 v) {
    // Reverses the four bytes, e.g. 0x00000120 becomes 0x20010000; used to undo a word read in the
    // wrong order.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The text of [start, end): the bytes before the first NUL; false when the
// range holds none.
bool TextIn(const UInt8* block, UInt32 start, UInt32 end, std::string* out) {
    // Needs start <= end inside the block, which DecodeHeader's offset checks ensure; an empty
    // range finds no NUL and fails.
    const UInt8* from = block + start;
    const UInt8* nul = static_cast<const UInt8*>(std::memchr(from, 0, end - start));
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(from), size_t(nul - from));
    return true;
}

void Append(std::vector<UInt8>* block, const std::string& text) {
    block->insert(block->end(), text.begin(), text.end());
    block->push_back(0);
}

} // namespace

void SDB_EncodeTableHeader(const SDB_TableHeader& header, bool bigEndian, UInt8 out[kSDB_TableHeaderSize]) {
    std::memset(out, 0, kSDB_TableHeaderSize);
    Put16(out, header.format, bigEndian);
    Put16(out + 2, header.major, bigEndian);
    Put16(out + 4, header.minor, bigEndian);
    out[7] = header.flags;
    Put32(out + 8, header.count, bigEndian);
}

void SDB_DecodeTableHeader(const UInt8 in[kSDB_TableHeaderSize], SDB_TableHeader* header, bool* bigEndian) {
    // The major version read big-endian decides: 2 stored big-endian is 00 02 and reads as 2,
    // while little-endian 02 00 reads as 512, outside 1 to 3, so the table counts as
    // little-endian.
    const UInt16 majorBig = Get16(in + 2, true);
    const bool big = majorBig >= 1 && majorBig <= 3;
    *bigEndian = big;
    header->format = Get16(in, big);
    header->major = Get16(in + 2, big);
    header->minor = Get16(in + 4, big);
    header->flags = in[7];
    header->count = Get32(in + 8, big);
}

void SDB_EncodeRecord(const SDB_RecordContent& content, bool big, std::vector<UInt8>* header,
                      std::vector<UInt8>* block) {
    // Each entry is its text plus a NUL, and each offset recorded is the block size right after an
    // entry, which is where the next entry starts.
    block->clear();
    block->reserve(1024);
    UInt32 offsets[12];
    const std::string* texts[5] = {&content.title, &content.artist, &content.album, &content.genre,
                                   &content.comment};
    for (int i = 0; i < 5; ++i) {
        Append(block, *texts[i]);
        offsets[i] = UInt32(block->size()); // artist, album, genre, comment, CD+G start
    }
    for (int i = 0; i < kSDB_LocationCount; ++i) {
        Append(block, content.locations[i]);
        offsets[5 + i] = UInt32(block->size()); // audio, zip, project, launch starts, launch end
    }
    // Two closing NULs put the final offset one byte before the block length; DecodeHeader relies
    // on that difference of 1. Example: a launch entry ending at 40 gives final 41 and length 42.
    block->push_back(0);
    offsets[10] = UInt32(block->size()); // final offset
    block->push_back(0);
    offsets[11] = UInt32(block->size()); // block length

    const SDB_RecordFields& f = content.fields;
    header->assign(kSDB_RecordHeaderSize, 0);
    UInt8* h = header->data();
    Put32(h + 0, f.songID, big);
    Put32(h + 4, f.duration, big);
    Put32(h + 8, f.track, big);
    Put32(h + 12, UInt32(f.timesSung), big);
    Put64(h + 16, UInt64(f.date), big);
    Put32(h + 24, f.size, big);
    h[28] = f.rating;
    h[29] = f.vocalTrack;
    h[30] = UInt8(f.pitch);
    h[31] = f.tempo;
    Put16(h + 32, f.year, big);
    Put16(h + 34, f.flags, big);
    // A graphic channel count of 3 is stored as 0; every other count as it stands.
    Put16(h + 36, f.graphicChannels == 3 ? 0 : f.graphicChannels, big);
    Put32(h + 40, f.fileType, big);
    Put32(h + 44, f.start, big);
    // Stored little-endian in every table, as saves have always written them.
    Put32(h + 48, f.dateAdded, false);
    for (int i = 0; i < 7; ++i) Put32(h + 52 + 4 * i, offsets[i], big);
    Put32(h + 80, offsets[7], false);
    Put32(h + 84, offsets[8], false);
    Put32(h + 88, offsets[9], big);
    Put32(h + 92, offsets[10], big);
    Put32(h + 96, offsets[11], big);
}

SDB_RecordReader::SDB_RecordReader(long version, bool bigEndian)
    : i_bigEndian(bigEndian), i_oldForm(version <= SDB_TableVersion(1, 5)) {}

SDB_RecordCheck SDB_RecordReader::DecodeHeader(const UInt8* h, UInt64 bytesLeft, UInt32* blockLength) {
    const bool big = i_bigEndian;
    // Fields are reset first, so in the old form year, flags, channels, file type, start and date
    // added keep their defaults.
    i_fields = SDB_RecordFields();
    SDB_RecordFields& f = i_fields;
    f.songID = Get32(h + 0, big);
    // A song ID of 0 marks the end of the records; nothing more is read.
    if (f.songID == 0) return kSDB_RecEnd;
    f.duration = Get32(h + 4, big);
    f.track = Get32(h + 8, big);
    f.timesSung = SInt32(Get32(h + 12, big));
    f.date = SInt64(Get64(h + 16, big));
    f.size = Get32(h + 24, big);
    f.rating = h[28];
    f.vocalTrack = h[29];
    f.pitch = SInt8(h[30]);
    f.tempo = h[31];
    if (i_oldForm) {
        for (int i = 0; i < 6; ++i) i_offsets[i] = Get32(h + 40 + 4 * i, big);
        *blockLength = i_offsets[5];
    } else {
        f.year = Get16(h + 32, big);
        f.flags = Get16(h + 34, big);
        f.graphicChannels = Get16(h + 36, big);
        f.fileType = Get32(h + 40, big);
        f.start = Get32(h + 44, big);
        f.dateAdded = Get32(h + 48, false);
        for (int i = 0; i < 7; ++i) i_offsets[i] = Get32(h + 52 + 4 * i, big);
        UInt32 project = Get32(h + 80, false), launch = Get32(h + 84, false);
        UInt32 launchEnd = Get32(h + 88, false), final = Get32(h + 92, false);
        const UInt32 length = Get32(h + 96, big);
        // Saves write the launch end and the final offset in the table's
        // order but the two starts little-endian; other writers kept all four
        // in the table's order.
        if (length - final != 1) {
            launchEnd = Swap32(launchEnd);
            final = Swap32(final);
        }
        // A start read in the wrong order has zero low 16 bits when its true value is below 65536,
        // e.g. 0x120 read as 0x20010000, so it is swapped back; 0 stays 0.
        if ((project & 0xFFFF) == 0) project = Swap32(project);
        if ((launch & 0xFFFF) == 0) launch = Swap32(launch);
        i_offsets[7] = project;
        i_offsets[8] = launch;
        i_offsets[9] = launchEnd;
        i_offsets[10] = final;
        i_offsets[11] = length;
        *blockLength = length;
    }
    // These checks let DecodeBlock trust the offsets: the block is non-empty and fits the bytes
    // left, and the offsets never decrease nor pass its end.
    if (*blockLength == 0 || *blockLength > bytesLeft) return kSDB_RecBadLength;
    const int count = i_oldForm ? 6 : 12;
    UInt32 previous = 0;
    for (int i = 0; i < count; ++i) {
        if (i_offsets[i] < previous || i_offsets[i] > *blockLength) return kSDB_RecBadLayout;
        previous = i_offsets[i];
    }
    return kSDB_RecOK;
}

// Must follow DecodeHeader for the same record, whose fields and offsets it reuses.
SDB_RecordCheck SDB_RecordReader::DecodeBlock(const UInt8* block, UInt32 length, SDB_ParsedRecord* out) {
    *out = SDB_ParsedRecord();
    out->fields = i_fields;
    out->oldForm = i_oldForm;
    out->blockLength = length;
    const UInt32* o = i_offsets;
    if (i_oldForm) {
        // Title at 0; each entry runs to the next offset, the zip path to the
        // end of the block.
        std::string* texts[3] = {&out->title, &out->artist, &out->album};
        const UInt32 starts[6] = {0, o[0], o[1], o[2], o[3], o[4]};
        const UInt32 ends[6] = {o[0], o[1], o[2], o[3], o[4], length};
        for (int i = 0; i < 6; ++i) {
            std::string text;
            if (!TextIn(block, starts[i], ends[i], &text)) return kSDB_RecBadLayout;
            if (i < 3)
                *texts[i] = text;
            else
                out->locations[i - 3].bytes = text;
        }
        return kSDB_RecOK;
    }
    std::string* texts[5] = {&out->title, &out->artist, &out->album, &out->genre, &out->comment};
    UInt32 start = 0;
    for (int i = 0; i < 5; ++i) {
        if (!TextIn(block, start, o[i], texts[i])) return kSDB_RecBadLayout;
        start = o[i];
    }
    for (int i = 0; i < kSDB_LocationCount; ++i) {
        // Location i spans from the end of the previous entry to o[5 + i]; the first starts where
        // the comment ends.
        const UInt32 s = o[4 + i], e = o[5 + i];
        SDB_Location& location = out->locations[i];
        // An entry of one byte is only its NUL, so the location stays empty.
        if (e - s <= 1) continue;
        if (i_fields.flags & kSDB_LocationAliasBits[i]) {
            location.alias = true;
            // Alias bytes are copied whole, closing NUL included, not cut at the first zero.
            location.bytes.assign(reinterpret_cast<const char*>(block + s), e - s);
            continue;
        }
        if (!TextIn(block, s, e, &location.bytes)) return kSDB_RecBadLayout;
    }
    return kSDB_RecOK;
}
