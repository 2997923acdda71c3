// First: the tag library's character traits must come before any use of a
// string of unsigned char.
#include <id3/tag.h>
#include <id3/writers.h>

#include "songs/CID3Tag.h"

#include <fstream>

namespace {

ID3_FrameID ToFrameID(CID3Tag::Frame frame) {
    switch (frame) {
    case CID3Tag::kTitle:
        return ID3FID_TITLE;
    case CID3Tag::kLeadArtist:
        return ID3FID_LEADARTIST;
    case CID3Tag::kAlbum:
        return ID3FID_ALBUM;
    case CID3Tag::kContentType:
        return ID3FID_CONTENTTYPE;
    case CID3Tag::kComment:
        return ID3FID_COMMENT;
    case CID3Tag::kTrackNumber:
        return ID3FID_TRACKNUM;
    case CID3Tag::kYear:
        return ID3FID_YEAR;
    case CID3Tag::kEncodedBy:
        return ID3FID_ENCODEDBY;
    case CID3Tag::kCopyright:
        return ID3FID_COPYRIGHT;
    case CID3Tag::kInitialKey:
        return ID3FID_INITIALKEY;
    case CID3Tag::kPrivate:
        return ID3FID_PRIVATE;
    default:
        return ID3FID_NOFRAME;
    }
}

ID3_FieldID ToFieldID(CID3Tag::FieldID field) {
    switch (field) {
    case CID3Tag::kOwner:
        return ID3FN_OWNER;
    case CID3Tag::kData:
        return ID3FN_DATA;
    default:
        return ID3FN_TEXT;
    }
}

// The library holds UTF-16 text big-endian but, on a little-endian machine,
// writes it after a little-endian byte-order mark. Whether it does is asked
// once, of a rendered field: rendering a whole tag copies its frames, and
// the library's frame copy frees memory as the wrong type.
bool LibrarySwapsUnits() {
    static const bool swaps = [] {
        ID3_Frame frame(ID3FID_TITLE);
        ID3_Field* fieldP = frame.GetField(ID3FN_TEXT);
        if (!fieldP) return false;
        fieldP->SetEncoding(ID3TE_UTF16);
        const unicode_t text[] = {0x0041, 0};
        fieldP->Set(text);
        uchar bytes[16] = {};
        ID3_MemoryWriter writer(bytes, sizeof bytes);
        fieldP->Render(writer);
        // The mark (2), then 'A'.
        if (writer.getCur() < 4) return false;
        return bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0x00 && bytes[3] == 0x41;
    }();
    return swaps;
}

// Frame flags the library's parser cannot be trusted with: compressed,
// encrypted and grouped frames (and, in 2.4, unsynchronised ones and data
// length indicators).
constexpr uint8_t kRefusedFlags23 = 0x80 | 0x40 | 0x20;
constexpr uint8_t kRefusedFlags24 = 0x40 | 0x08 | 0x04 | 0x02 | 0x01;
// Embedded graphics make large tags; nothing honest is larger.
constexpr size_t kMaxTagSize = 64 * 1024 * 1024;

uint32_t BigEndian(const uint8_t* p, int count, bool syncsafe) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = syncsafe ? (value << 7) | (p[i] & 0x7F) : (value << 8) | p[i];
    return value;
}

// The library crashes on damaged ID3v2 tags: the layout of the tag is
// checked before the library sees it.
bool OneTagIsSound(std::ifstream& in, const uint8_t (&header)[10]) {
    const int major = header[3];
    if (major < 2 || major > 4 || header[4] == 0xFF) return false;
    // Unsynchronisation and an extended header (compression in 2.2).
    if (header[5] & 0xC0) return false;
    for (int i = 6; i < 10; ++i)
        if (header[i] & 0x80) return false;
    const size_t size = BigEndian(header + 6, 4, true);
    if (size > kMaxTagSize) return false;
    // The claim is held against what the file holds before anything is
    // reserved for it: a small file cannot make the reader take 64 MB.
    const std::streamoff at = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(at);
    if (at < 0 || end < at || size > static_cast<size_t>(end - at)) return false;
    std::vector<uint8_t> tag(size);
    if (size && !in.read(reinterpret_cast<char*>(tag.data()), std::streamsize(size))) return false;
    const size_t headerSize = major == 2 ? 6 : 10;
    const size_t idSize = major == 2 ? 3 : 4;
    size_t pos = 0;
    while (pos + headerSize <= size) {
        const uint8_t* frame = tag.data() + pos;
        if (frame[0] == 0) break; // padding
        for (size_t i = 0; i < idSize; ++i)
            if (!((frame[i] >= 'A' && frame[i] <= 'Z') || (frame[i] >= '0' && frame[i] <= '9'))) return false;
        size_t frameSize = 0;
        if (major == 2) {
            frameSize = BigEndian(frame + 3, 3, false);
        } else {
            if (major == 4)
                for (int i = 4; i < 8; ++i)
                    if (frame[i] & 0x80) return false;
            frameSize = BigEndian(frame + 4, 4, major == 4);
            if (frame[9] & (major == 3 ? kRefusedFlags23 : kRefusedFlags24)) return false;
        }
        if (frameSize == 0 || frameSize > size - pos - headerSize) return false;
        pos += headerSize + frameSize;
    }
    return true;
}

// The library reads tag after tag as long as another begins where one ends:
// each of them is checked.
bool TagIsSound(const char* path) {
    std::ifstream in(path, std::ios::binary);
    for (;;) {
        uint8_t header[10];
        if (!in.read(reinterpret_cast<char*>(header), 10)) return true; // too short for a tag
        if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return true;
        if (!OneTagIsSound(in, header)) return false;
    }
}

} // namespace

struct CID3Tag::Impl {
    ID3_Tag tag;
    bool sound;
    explicit Impl(const char* path) : sound(TagIsSound(path)) {
        // Appended tags other than ID3v1 (Lyrics3, MusicMatch) are not read.
        if (sound) tag.Link(path, ID3TT_ID3V2 | ID3TT_ID3V1);
    }
};

CID3Tag::CID3Tag(const char* path) : i_implP(std::make_unique<Impl>(path)) {}

bool CID3Tag::IsSound() const {
    return i_implP->sound;
}

CID3Tag::~CID3Tag() = default;

bool CID3Tag::GetField(Frame frame, FieldID field, bool second, FieldData* out) {
    ID3_Frame* frameP = i_implP->tag.Find(ToFrameID(frame));
    if (second) frameP = i_implP->tag.Find(ToFrameID(frame));
    ID3_Field* fieldP = frameP ? frameP->GetField(ToFieldID(field)) : nullptr;
    if (!fieldP || !out) return false;
    const size_t size = fieldP->Size();
    out->bytes.clear();
    if (fieldP->GetType() == ID3FTY_BINARY) {
        out->text = false;
        if (const uchar* bytes = fieldP->GetRawBinary())
            out->bytes.assign(reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    if (fieldP->GetType() != ID3FTY_TEXTSTRING) return false;
    out->text = true;
    out->encoding = int(fieldP->GetEncoding());
    if (out->encoding == kUTF16 || out->encoding == kUTF16BE) {
        if (const unicode_t* raw = fieldP->GetRawUnicodeText())
            out->bytes.assign(reinterpret_cast<const char*>(raw), size);
    } else if (const char* raw = fieldP->GetRawText()) {
        out->bytes.assign(raw, size);
    }
    return true;
}

void CID3Tag::AddTextFrame(Frame frame, const std::vector<uint16_t>& utf16, const std::string* latin1) {
    auto* frameP = new ID3_Frame(ToFrameID(frame));
    ID3_Field* encP = frameP->GetField(ID3FN_TEXTENC);
    ID3_Field* fieldP = frameP->GetField(ID3FN_TEXT);
    if (!encP || !fieldP) {
        delete frameP;
        return;
    }
    if (latin1) {
        encP->Set(ID3TE_ISO8859_1);
        fieldP->SetEncoding(ID3TE_ISO8859_1);
        fieldP->Set(latin1->c_str());
    } else {
        const bool swap = LibrarySwapsUnits();
        std::vector<unicode_t> units;
        units.reserve(utf16.size() + 1);
        for (uint16_t u : utf16) units.push_back(swap ? unicode_t((u >> 8) | (u << 8)) : unicode_t(u));
        units.push_back(0);
        encP->Set(ID3TE_UTF16);
        fieldP->SetEncoding(ID3TE_UTF16);
        fieldP->Set(units.data());
    }
    i_implP->tag.AttachFrame(frameP);
}

void CID3Tag::Strip() {
    i_implP->tag.Strip(ID3TT_ALL);
}

void CID3Tag::Clear() {
    i_implP->tag.Clear();
}

void CID3Tag::SetPadding(bool on) {
    i_implP->tag.SetPadding(on);
}

unsigned CID3Tag::Update(unsigned types) {
    return unsigned(i_implP->tag.Update(flags_t(types)));
}

const char* CID3Tag::GenreName(int number) {
    if (number < 0 || number >= int(ID3_NR_OF_V1_GENRES)) return nullptr;
    return ID3_v1_genre_description[number];
}
