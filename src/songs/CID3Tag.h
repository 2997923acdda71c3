#pragma once
// The tag library behind a plain interface. id3lib declares its own
// character traits for unsigned char, so its headers are read by CID3Tag.cpp
// alone, and nothing here names a string of unsigned char.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CID3Tag {
public:
    enum Frame {
        kTitle,
        kLeadArtist,
        kAlbum,
        kContentType,
        kComment,
        kTrackNumber,
        kYear,
        kEncodedBy,
        kCopyright,
        kInitialKey,
        kPrivate,
        kNoFrame,
    };
    enum FieldID { kText, kOwner, kData };
    // The ID3 text encodings.
    enum : int { kLatin1 = 0, kUTF16 = 1, kUTF16BE = 2, kUTF8 = 3 };
    // Tag types as the library counts them.
    enum : unsigned { kTypeID3v1 = 1, kTypeID3v2 = 2 };

    struct FieldData {
        bool text = false; // a text field, else binary
        int encoding = kLatin1;
        // Text fields: the library's raw text (UTF-16 as it holds it, big
        // endian), the field's size in bytes; binary fields: the bytes.
        std::string bytes;
    };

    // The library opens and parses the file, unless its ID3v2 tag is
    // damaged or uses what the library cannot parse safely (compressed or
    // encrypted frames, unsynchronisation): then the tag stays empty.
    explicit CID3Tag(const char* path);
    ~CID3Tag();
    CID3Tag(const CID3Tag&) = delete;
    CID3Tag& operator=(const CID3Tag&) = delete;

    // False when the file's tag was refused unread.
    bool IsSound() const;

    // The field of the frame's first occurrence, or of the second (the
    // library's search goes on after the frame it found last, wrapping).
    bool GetField(Frame frame, FieldID field, bool second, FieldData* out);
    // A text frame in UTF-16 (host-order units) or, when latin1 is given,
    // in ISO-8859-1.
    void AddTextFrame(Frame frame, const std::vector<uint16_t>& utf16, const std::string* latin1);
    // Removes every tag from the file.
    void Strip();
    // Drops the frames held.
    void Clear();
    void SetPadding(bool on);
    // Writes the tag types asked for; answers those written.
    unsigned Update(unsigned types);

    // The ID3v1 genre name of a number; null outside 0..147.
    static const char* GenreName(int number);

private:
    struct Impl;
    std::unique_ptr<Impl> i_implP;
};
