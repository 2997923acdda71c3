/*
 * Opens a KFN file and, once its first four bytes read "KFNB", walks the header fields and then
 * the file directory through a bounded reader, logging each field and entry. The directory is read
 * only when the header walk ends well, since it begins where the header stops. The answer is
 * always false, and the size and conversion functions do nothing.
 */
#include "formats/KFN_IsCDG.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "files/FileServices.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"

namespace {

constexpr OSType kTag_Version = 0x53465456;     // 'SFTV'
constexpr OSType kTag_EndOfHeader = 0x454E4448; // 'ENDH'
// A directory entry: a name of at least its length, then five integers.
constexpr long long kMinEntryBytes = 4 + 5 * 4;

// The file's bytes in order; every read is refused once it would run past
// the end, so no length from the file is allocated before it is checked.
class KfnReader {
public:
    // size is the bytes after the magic, so i_left is exactly what may still be read.
    KfnReader(FILE* file, long long size) : i_fileP(file), i_left(size) {}

    // A count of 0 succeeds without touching the file; a count past i_left fails before any read.
    bool Bytes(void* out, long long count) {
        if (count < 0 || count > i_left) return false;
        if (count > 0 && std::fread(out, size_t(count), 1, i_fileP) != 1) return false;
        i_left -= count;
        return true;
    }
    // Little-endian: bytes 01 00 00 00 give 1.
    bool Int(int32_t* value) {
        unsigned char b[4];
        if (!Bytes(b, 4)) return false;
        *value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }
    // Big-endian, so a tag compares equal to the constants written as four characters.
    bool Tag(OSType* tag) {
        unsigned char b[4];
        if (!Bytes(b, 4)) return false;
        *tag = OSType(b[0]) << 24 | OSType(b[1]) << 16 | OSType(b[2]) << 8 | b[3];
        return true;
    }
    bool Text(std::string* text) {
        int32_t length = 0;
        // The length is checked against what is left before assign allocates, so a length of
        // 2147483647 with 100 bytes left fails without allocating.
        if (!Int(&length) || length < 0 || length > i_left) return false;
        text->assign(size_t(length), '\0');
        return Bytes(text->data(), length);
    }
    long long Left() const { return i_left; }

private:
    FILE* i_fileP;
    long long i_left;
};

// The header's fields up to "ENDH" or a field without a value.
bool WalkHeader(KfnReader& in) {
    for (;;) {
        OSType tag = 0;
        unsigned char type = 0;
        if (!in.Tag(&tag) || !in.Bytes(&type, 1)) return false;
        Logf("%s:\t\t", OSTypeToString(tag).utf8_cstr());
        // Type 1 carries an integer and type 2 a text; any other type byte ends the header as a
        // success, its tag already consumed.
        if (type == 1) {
            int32_t value = 0;
            if (!in.Int(&value)) return false;
            Logf("%d", value);
            if (tag == kTag_Version) {
                char version[16];
                // The top two bytes become major and minor, e.g. 0x01020000 logs "1.02".
                std::snprintf(version, sizeof version, "%d.%02d", int((uint32_t(value) >> 24) & 0xFF),
                              int((uint32_t(value) >> 16) & 0xFF));
                Logf(" (%s)", version);
            }
            Log("\n", false);
        } else if (type == 2) {
            std::string text;
            if (!in.Text(&text)) return false;
            Logf("%s\n", FromUTF8(text).utf8_cstr());
        } else {
            return true;
        }
        if (tag == kTag_EndOfHeader) return true;
    }
}

void WalkDirectory(KfnReader& in) {
    int32_t count = 0;
    // Each entry takes at least 24 bytes, so 240 bytes left allow at most 10 entries; a negative
    // count makes the loop run zero times.
    if (!in.Int(&count) || count > in.Left() / kMinEntryBytes) return;
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        int32_t values[5];
        if (!in.Text(&name)) return;
        for (int32_t& value : values)
            if (!in.Int(&value)) return;
        SuperString line = FromUTF8(name);
        line.UnEscape();
        for (int32_t value : values) line.append_cstr("\t\t").append_long(value);
        Logf("%s\n", line.utf8_cstr());
    }
}

} // namespace

bool KFN_IsCDG(const FSRef& file) {
    FILE* f = w_fopen(file.path.c_str(), "r");
    if (!f) return false;
    struct stat st {};
    char magic[4];
    if (::fstat(fileno(f), &st) == 0 && std::fread(magic, 4, 1, f) == 1 && std::string(magic, 4) == "KFNB") {
        // Minus 4 for the magic already read.
        KfnReader in(f, (long long)st.st_size - 4);
        if (WalkHeader(in)) WalkDirectory(in);
    }
    std::fclose(f);
    return false;
}

unsigned long KFN_GetSize(const std::vector<uint8_t>&) {
    return 0;
}

void KFN_Convert(const std::vector<uint8_t>&, std::vector<uint8_t>&) {}
