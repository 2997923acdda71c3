#pragma once
// A colour table: a change counter and an ordered vector of entries. The
// counter is 1 in a new palette and goes up with every change of entries;
// operations that resize the vector set it back to 1 before they count.
// Whoever caches something made from a palette (the CD+G colour table)
// compares counters. Not locked: a palette belongs to one holder.

#include <QList>
#include <QRgb>
#include <vector>

#include "foundation/RGBColor.h"
#include "platform/cf/CoreFoundation.h"

class CPalette {
public:
    // n black entries of value 0.
    explicit CPalette(short n = 0);
    CPalette(const CPalette& other) = default;
    // Copies the entries (nothing for the same object), then counts a change.
    CPalette& operator=(const CPalette& other);
    void Set(const CPalette& other) { *this = other; }
    // An empty vector is refused with an assertion and leaves exactly one
    // entry; otherwise the entries, values included, are copied.
    void Set(const std::vector<ColorSpec>& specs);
    void Set(const ColorSpec* specs, short n);
    // The dictionary form {"array": [{"color": {Red, Green, Blue}}, ...]},
    // taken only by an empty palette; missing colours read as black.
    void Set(CFDictionaryRef dict);
    // +1. {"array": [...]} of colour dictionaries, or with hexB of
    // RGBConvert48ToHexStr texts (which Set does not read back).
    CFMutableDictionaryRef CopyAs_Dict(bool hexB) const;

    // Grows with black entries of value 0 or cuts.
    void resize(short n);
    void SetIndColor(short i, const RGBColor& c);
    // An index outside the palette raises an assertion and answers a black
    // scratch colour.
    RGBColor& operator[](unsigned long i);
    const RGBColor& operator[](unsigned long i) const;
    ColorSpec* GetArray() { return i_entries.empty() ? nullptr : i_entries.data(); }
    short size() const { return short(i_entries.size()); }
    bool empty() const { return i_entries.empty(); }
    // Same count, equal colours entry by entry (values ignored).
    bool operator==(const CPalette& other) const;

    // The last entry equal in colour, or -1.
    short GetColorIndex(const RGBColor& c) const;
    // The exact match, else the nearest by Euclidean distance over channels
    // scaled to 0-1 (the first of equals); -1 for an empty palette.
    short GetColorClosestIndex(const RGBColor& c) const;
    // Without an equal entry the closest one becomes c (value kept).
    void EnsureHasPaletteColor(const RGBColor& c);
    // One opaque colour per entry, of the high bytes.
    QList<QRgb> GetAs_QtPalette() const;
    // The entries with entry i's value set to i.
    std::vector<ColorSpec> GetAsVec() const;

    // Counter back to 1; the entries stay.
    void clear() { i_changes = 1; }
    void changed() { ++i_changes; }
    SInt32 GetChangeCount() const { return i_changes; }
    void Log(const char*) const {}

private:
    void Resize(size_t n);

    SInt32 i_changes = 1;
    std::vector<ColorSpec> i_entries;
};

// The built-in colour tables 128 and 129, read from the resource file
// "clut.xml" on first use (main thread only). A missing or unreadable file
// throws its status; nothing is cached then, so the next call tries again.
// Another table or an index outside the table raises an assertion and
// answers black.
constexpr short kMaxPalettes = 2;
constexpr short kClutID_First = 128;
RGBColor GetIndClutColor(short clutID, short index);

// The tables of a "clut.xml" dictionary: table i from the key "128" + i.
void ClutTablesFromDict(CFDictionaryRef dict, CPalette tables[kMaxPalettes]);
