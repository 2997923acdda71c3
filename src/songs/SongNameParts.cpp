/*
 * Cuts a file name into parts, maps the interpretation formats to part roles, names and fills in
 * those roles, and packs dates into 32 bits. SP_Parse walks the name once with a cursor and closes
 * a segment at each dash, blank-blank-dash run or separator after a short all-digit lead. Each
 * segment is cleaned and stored into the caller's record, with a cut at 255 bytes. After the walk
 * it corrects the record for a trailing two-digit number or a leading number to drop. The date
 * half keeps two bit layouts of the same fields, the in-memory ShortDateTime and the disk form,
 * and converts between them and CFDate.
 */
#include "songs/SongNameParts.h"

#include <cstring>
#include <string>

#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Localize.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '_';
}
bool IsSeparator(char c) {
    return c == ' ' || c == '-' || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool AllDigits(const std::string& text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

// Underscores become spaces; trailing spaces go.
std::string CleanSegment(const char* begin, size_t length) {
    std::string part(begin, length);
    for (char& c : part)
        if (c == '_') c = ' ';
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
}

// Cut to what the record holds, never inside a UTF-8 sequence.
void StorePart(SP_StringRec& rec, int index, const std::string& text) {
    size_t length = text.size();
    if (length > kSP_PartSize - 1) {
        length = kSP_PartSize - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(rec.parts[index], text.data(), length);
    rec.parts[index][length] = 0;
}

std::string PartOf(const SP_StringRec& rec, int index) {
    return rec.parts[index];
}

// A part in title form: the first character of each word stays, later ASCII
// capitals are lowered.
void TitleForm(char* part) {
    // keep marks the first character of a word: "HELLO WORLD" becomes "Hello World".
    bool keep = true;
    for (char* p = part; *p; ++p) {
        if (keep) {
            keep = false;
        } else if (*p == ' ') {
            keep = true;
        } else if (*p >= 'A' && *p <= 'Z') {
            *p = char(*p - 'A' + 'a');
        }
    }
}

} // namespace

void SP_Parse(const char* name, SP_StringRec& rec, bool dropLeadingNumber) {
    if (!name) return;
    const size_t length = std::strlen(name);
    int count = 0;
    int trackIndex = -1;
    bool onlyDigits = true;
    bool prevOnlyDigits = false;
    bool cutInThree = false;
    size_t segStart = 0;
    size_t cursor = 0;

    // Each pass either advances the cursor or closes the segment from segStart to it. Traced:
    // "Album-05-Song-Artist" splits at the dash after Album (part 0), at the dash after the short
    // digit run 05 (part 1, which becomes the track), at the next dash because count is 2, and at
    // the end, giving four parts with trackIndex 1.
    for (;;) {
        const bool atEnd = cursor >= length;
        bool split = atEnd;
        // The fifth part takes the rest of the name: there is no sixth.
        if (!split && count < kSP_MaxParts - 1) {
            const char c = name[cursor];
            // A lone dash splits only after parts 0, 2 and 3.
            if ((count == 0 || count == 2 || count == 3) && c == '-') split = true;
            // Two blanks then a dash split any part after the first; the four-byte remainder check
            // keeps name[cursor + 2] inside the name.
            if (count != 0 && length - cursor >= 4 && IsBlank(c) && IsBlank(name[cursor + 1]) &&
                name[cursor + 2] == '-')
                split = true;
            // A run of at most four digits ends at its first separator, but only until a track
            // part is known.
            if (IsSeparator(c) && cursor - segStart <= 4 && onlyDigits && trackIndex < 0) split = true;
        }
        if (!split) {
            if (!IsDigit(name[cursor])) onlyDigits = false;
            ++cursor;
            continue;
        }

        const std::string segment = CleanSegment(name + segStart, cursor - segStart);
        // Two digit-only parts in a row at count 2: the first joins part 0. "Disc-01-02-Song"
        // gives "Disc 01", "02", "Song", and the reset lets the check below make part 1 the track.
        if (prevOnlyDigits && onlyDigits && count == 2) {
            StorePart(rec, 0, PartOf(rec, 0) + " " + PartOf(rec, 1));
            StorePart(rec, 1, segment);
            trackIndex = -1;
        } else {
            StorePart(rec, count, segment);
            // A first part whose second word is one or two digits is cut in three: "Beatles 03
            // Help" gives "Beatles", "03", "Help" and count 3.
            if (count == 0) {
                const std::string first = PartOf(rec, 0);
                const size_t space1 = first.find(' ');
                const size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
                if (space2 != std::string::npos) {
                    const std::string word = first.substr(space1 + 1, space2 - space1 - 1);
                    if (word.size() <= 2 && AllDigits(word)) {
                        StorePart(rec, 0, first.substr(0, space1));
                        StorePart(rec, 1, word);
                        StorePart(rec, 2, first.substr(space2 + 1));
                        count += 2;
                        cutInThree = true;
                    }
                }
            }
            ++count;
        }
        // The first digit-only part is the track.
        if (onlyDigits && trackIndex < 0) trackIndex = count - 1;
        if (atEnd) break;

        // Steps over the splitting character and any separators after it, so they start no empty
        // part.
        ++cursor;
        while (cursor < length && IsSeparator(name[cursor])) ++cursor;
        segStart = cursor;
        prevOnlyDigits = onlyDigits;
        onlyDigits = true;
    }

    const std::string first = PartOf(rec, 0);
    // One part ending in two digits: "Song12" becomes "Song" with track "12" at index 1.
    if (count == 1 && first.size() >= 2 && IsDigit(first[first.size() - 1]) && IsDigit(first[first.size() - 2])) {
        StorePart(rec, 1, first.substr(first.size() - 2));
        StorePart(rec, 0, first.substr(0, first.size() - 2));
        trackIndex = 1;
        count = 2;
    } else if (dropLeadingNumber && trackIndex == 0 && AllDigits(PartOf(rec, 1))) {
        for (int i = 0; i + 1 < count; ++i) std::memcpy(rec.parts[i], rec.parts[i + 1], kSP_PartSize);
        if (count > 0) std::memset(rec.parts[count - 1], 0, kSP_PartSize);
        if (count > 0) --count;
    }
    // Only after a cut in three are parts 2 and 3 put in title form.
    if (cutInThree) {
        TitleForm(rec.parts[2]);
        TitleForm(rec.parts[3]);
    }
    rec.count = SInt16(count);
    rec.trackIndex = SInt16(trackIndex);
}

void SP_FormatToIndices(short format, short (&positions)[6]) {
    static const short kLayouts[12][4] = {
        {kSP_Album, kSP_Track, kSP_Artist, kSP_Song}, {kSP_Album, kSP_Track, kSP_Song, kSP_Artist},
        {kSP_Song, kSP_Artist, kSP_Track, kSP_Album}, {kSP_Song, kSP_Artist, kSP_Album, kSP_Track},
        {kSP_Artist, kSP_Album, kSP_Song, kSP_Track}, {kSP_Artist, kSP_Album, kSP_Track, kSP_Song},
        {kSP_Artist, kSP_Track, kSP_Song, kSP_Album}, {kSP_Song, kSP_Artist, kSP_Track, kSP_Album},
        {kSP_Song, kSP_Artist, kSP_Track, kSP_Album}, {kSP_Track, kSP_Song, kSP_Artist, kSP_Album},
        {kSP_Track, kSP_Artist, kSP_Song, kSP_Album}, {kSP_Album, kSP_Artist, kSP_Song, kSP_Track},
    };
    static const short kFallback[4] = {kSP_Song, kSP_Artist, kSP_Track, kSP_Album};
    const short* layout = kFallback;
    // Format n picks row n - 1: format 2 gives Album, Track, Song, Artist.
    if (format >= 1 && format <= 12) {
        layout = kLayouts[format - 1];
    } else {
        AssertAlert("\"Bad interpretation format\" == NULL", __FILE__, __LINE__, true);
    }
    for (int i = 0; i < 4; ++i) positions[i] = layout[i];
}

SuperString SP_IndexTypeToString(SP_IndexType type) {
    switch (type) {
    case kSP_Album:
        return SuperString("Album");
    case kSP_Track:
        return SuperString("Track");
    case kSP_Song:
        return SuperString("Song");
    case kSP_Artist:
        return SuperString("Artist");
    default:
        break;
    }
    AssertAlert("0", __FILE__, __LINE__, true);
    return SuperString();
}

bool SP_VerifyStringExists(SP_IndexType type, SuperString* part) {
    // A null or non-empty part is left as it is and answers false.
    if (!part || !part->empty()) return false;
    switch (type) {
    case kSP_Album:
        *part = SSLocalize("Unknown Album");
        break;
    case kSP_Artist:
        *part = SSLocalize("Unknown Artist");
        break;
    case kSP_Song:
        *part = SSLocalize("Unknown Song");
        break;
    default:
        break;
    }
    return true;
}

// ---- Short dates

void ShortDateTime::Set(UInt32 year, UInt32 month, UInt32 day, UInt32 hour, UInt32 minute, UInt32 second) {
    value = (year & 0x3F) | ((month & 0xF) << 6) | ((day & 0x1F) << 10) | ((hour & 0x1F) << 15) |
            ((minute & 0x3F) << 20) | ((second & 0x3F) << 26);
}

namespace {

// Moves width bits from position from of in to position to.
constexpr UInt32 Move(UInt32 in, int from, int width, int to) {
    // Move(v, 8, 2, 6) takes bits 8 and 9 of v to bits 6 and 7; the other bits are dropped.
    return ((in >> from) & ((1u << width) - 1)) << to;
}

} // namespace

ShortDateTime_Disk SDT_ToDisk(const ShortDateTime& date) {
    const UInt32 v = date.value;
    ShortDateTime_Disk disk;
    // A permutation of all 32 bits. Month 6 (binary 0110) puts 1 at disk bits 6-7 and 2 at bits
    // 8-9, so the disk word's bits 6-9 read 9.
    disk.value = Move(v, 0, 6, 0)      // year
                 | Move(v, 8, 2, 6)    // month bits 2-3
                 | Move(v, 6, 2, 8)    // month bits 0-1
                 | Move(v, 10, 5, 10)  // day
                 | Move(v, 19, 1, 15)  // hour bit 4
                 | Move(v, 15, 4, 16)  // hour bits 0-3
                 | Move(v, 22, 4, 20)  // minute bits 2-5
                 | Move(v, 20, 2, 24)  // minute bits 0-1
                 | Move(v, 26, 6, 26); // second
    return disk;
}

ShortDateTime SDT_FromDisk(const ShortDateTime_Disk& disk) {
    const UInt32 d = disk.value;
    ShortDateTime date;
    // Each move here undoes one in SDT_ToDisk, so a round trip through both gives back the same
    // value.
    date.value = Move(d, 0, 6, 0) | Move(d, 6, 2, 8) | Move(d, 8, 2, 6) | Move(d, 10, 5, 10) |
                 Move(d, 15, 1, 19) | Move(d, 16, 4, 15) | Move(d, 20, 4, 22) | Move(d, 24, 2, 20) |
                 Move(d, 26, 6, 26);
    return date;
}

CFDateRef CFDateCreateWithShortDateTime(const ShortDateTime& date) {
    CFGregorianDate g;
    g.year = SInt32(date.Year() + 2000);
    g.month = SInt8(date.Month());
    g.day = SInt8(date.Day());
    g.hour = SInt8(date.Hour());
    g.minute = SInt8(date.Minute());
    g.second = double(date.Second());
    return CFDateCreateWithGregorian(g);
}

ShortDateTime CFDateToShortDateTime(CFDateRef dateRef) {
    const CFGregorianDate g = CFDateGetGregorian(dateRef);
    // Years wrap into the six-bit field: 2070 stores 6, and 1999 stores 63 because the negative
    // remainder is brought up by 64.
    const int year = ((g.year - 2000) % 64 + 64) % 64;
    ShortDateTime date;
    date.Set(UInt32(year), UInt32(g.month), UInt32(g.day), UInt32(g.hour), UInt32(g.minute), UInt32(g.second));
    return date;
}
