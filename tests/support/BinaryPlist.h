#pragma once
// Hand-made binary property lists ("bplist00") for reader tests, hostile ones
// included.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <QByteArray>

// Objects given as raw bytes, in order; each offset takes the fewest bytes
// that hold the last one. refSize is the width of references inside
// containers; count and tableOffset, when given, replace the trailer's true
// values.
inline QByteArray MakeBinaryPlist(const std::vector<QByteArray>& objects, uint64_t top = 0,
                                  uint8_t refSize = 1, uint64_t count = UINT64_MAX,
                                  uint64_t tableOffset = UINT64_MAX) {
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    for (const QByteArray& o : objects) {
        offsets.push_back(static_cast<uint64_t>(out.size()));
        out += o;
    }
    const uint64_t table = tableOffset == UINT64_MAX ? static_cast<uint64_t>(out.size()) : tableOffset;
    int offsetSize = 1;
    while (offsetSize < 8 && !offsets.empty() && offsets.back() >> (8 * offsetSize)) offsetSize *= 2;
    for (uint64_t o : offsets)
        for (int i = offsetSize - 1; i >= 0; --i) out += static_cast<char>(o >> (8 * i));
    QByteArray trailer(32, 0);
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = static_cast<char>(refSize);
    const uint64_t n = count == UINT64_MAX ? objects.size() : count;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>(n >> (56 - 8 * i));
        trailer[16 + i] = static_cast<char>(top >> (56 - 8 * i));
        trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
    }
    return out + trailer;
}

// An object's bytes.
inline QByteArray PlistObject(std::initializer_list<int> bytes) {
    QByteArray b;
    for (int x : bytes) b += static_cast<char>(x);
    return b;
}

// An array of count references, each of refSize bytes, all to the object ref.
inline QByteArray PlistArrayOf(uint64_t count, uint64_t ref, uint8_t refSize = 1) {
    QByteArray b;
    if (count < 15) {
        b += static_cast<char>(0xA0 | count);
    } else {
        b += static_cast<char>(0xAF);
        b += static_cast<char>(0x13); // an 8-byte integer follows
        for (int i = 7; i >= 0; --i) b += static_cast<char>(count >> (8 * i));
    }
    for (uint64_t i = 0; i < count; ++i)
        for (int k = refSize - 1; k >= 0; --k) b += static_cast<char>(ref >> (8 * k));
    return b;
}

// A dictionary of one entry: references to its key and its value.
inline QByteArray PlistDictOf(uint64_t keyRef, uint64_t valueRef) {
    return PlistObject({0xD1, static_cast<int>(keyRef), static_cast<int>(valueRef)});
}

// A date of the given seconds since 2001.
inline QByteArray PlistDate(double seconds) {
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof seconds);
    std::memcpy(&bits, &seconds, sizeof bits);
    QByteArray b(1, static_cast<char>(0x33));
    for (int i = 7; i >= 0; --i) b += static_cast<char>(bits >> (8 * i));
    return b;
}
