/*
 * Parses the kernel's mount table: the text is cut into lines, each line into space-separated
 * fields, the device field into two numbers and the escaped fields into their bytes. Lines that
 * are too short are skipped; a line without a readable device or without the "-" separator still
 * yields an entry, with those parts left unset.
 */
#include "platform/files/MountTable.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace {

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    // Fields are cut at each single space, so "a  b" gives "a", "", "b", and the "<=" adds an
    // empty last field after a trailing space; an empty line gives one empty field and is skipped.
    while (pos <= line.size()) {
        size_t space = line.find(' ', pos);
        if (space == std::string_view::npos) space = line.size();
        fields.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    return fields;
}

// "major:minor", both decimal.
bool ParseDevice(std::string_view field, unsigned& major, unsigned& minor) {
    const char* end = field.data() + field.size();
    const auto first = std::from_chars(field.data(), end, major);
    // "8:1" gives 8 and 1; "8", "8:" or "8:1x" is refused, and both numbers are set to 0.
    if (first.ec == std::errc() && first.ptr != end && *first.ptr == ':') {
        const auto second = std::from_chars(first.ptr + 1, end, minor);
        if (second.ec == std::errc() && second.ptr == end) return true;
    }
    major = minor = 0;
    return false;
}

} // namespace

std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash that is not followed by three octal digits is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            // "\040" is 0*64 + 4*8 + 0 = 32, a space; the mask cuts "\777" (511) to its low byte,
            // 255.
            const int byte = (field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0');
            out += static_cast<char>(byte & 0xFF);
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;
        if (fields.size() < 5) continue;
        MountEntry entry;
        entry.hasDevice = ParseDevice(fields[2], entry.major, entry.minor);
        entry.root = UnescapeMountField(fields[3]);
        entry.mountPoint = UnescapeMountField(fields[4]);
        // The optional fields end at the separator; the type and source follow it.
        for (size_t i = 6; i < fields.size(); ++i) {
            if (fields[i] != "-") continue;
            if (i + 1 < fields.size()) entry.fsType = UnescapeMountField(fields[i + 1]);
            if (i + 2 < fields.size()) entry.source = UnescapeMountField(fields[i + 2]);
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    // /proc files report the size 0: read them to their end.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMountTable(text);
}
