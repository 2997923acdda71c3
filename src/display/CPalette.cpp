/*
 * Keeps a palette as a vector of colour entries plus a change counter. Every mutator ends by
 * counting a change, and resizing first puts the counter back to 1. Reads past the end raise an
 * assertion and land on a shared black scratch colour. The file also loads the two built-in colour
 * tables lazily from a resource property list, and fills palettes from and turns them into
 * dictionaries.
 */
#include "display/CPalette.h"

#include <cmath>
#include <limits>
#include <string>

#include "display/RGBColorF.h"
#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"

namespace {

// The cap keeps every index representable as the short that size() and the index searches answer.
constexpr size_t kMaxEntries = size_t(std::numeric_limits<short>::max());

RGBColor s_scratch{0, 0, 0};

// The scratch is reset to black on each bad access. A write through an out-of-range operator[]
// therefore never shows on the next bad read.
RGBColor& Scratch() {
    s_scratch = RGBColor{0, 0, 0};
    return s_scratch;
}

// Channels are scaled from 0–65535 to 0–1, so black to white is sqrt(3), about 1.732.
double Distance(const RGBColor& a, const RGBColor& b) {
    const double dr = (double(a.red) - double(b.red)) / 65535.0;
    const double dg = (double(a.green) - double(b.green)) / 65535.0;
    const double db = (double(a.blue) - double(b.blue)) / 65535.0;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

} // namespace

// A negative count makes an empty palette.
CPalette::CPalette(short n) : i_entries(size_t(std::max<short>(n, 0)), ColorSpec{0, RGBColor{0, 0, 0}}) {}

// Counts above 32767 are cut to 32767. Asking for the current size changes nothing, not even the
// counter. Any real resize sets the counter to 1, so a resize followed by changed() reads 2.
void CPalette::Resize(size_t n) {
    n = std::min(n, kMaxEntries);
    if (n == i_entries.size()) return;
    i_entries.resize(n, ColorSpec{0, RGBColor{0, 0, 0}});
    i_changes = 1;
}

void CPalette::resize(short n) {
    Resize(size_t(std::max<short>(n, 0)));
}

// A change is counted even when assigning to itself.
CPalette& CPalette::operator=(const CPalette& other) {
    if (this != &other) i_entries = other.i_entries;
    changed();
    return *this;
}

void CPalette::Set(const std::vector<ColorSpec>& specs) {
    if (specs.empty()) {
        AssertAlert("0", __FILE__, __LINE__, true);
        Resize(1);
        return;
    }
    // The copy takes only as many entries as Resize kept, so specs past the cap are dropped.
    Resize(specs.size());
    std::copy_n(specs.begin(), i_entries.size(), i_entries.begin());
    changed();
}

void CPalette::Set(const ColorSpec* specs, short n) {
    Resize(size_t(std::max<short>(n, 0)));
    // With null specs the palette is only resized: kept entries stay and new ones are black. The
    // change is still counted.
    if (specs) std::copy_n(specs, i_entries.size(), i_entries.begin());
    changed();
}

void CPalette::Set(CFDictionaryRef dict) {
    // A palette that already has entries ignores the dictionary.
    if (!dict || !empty()) return;
    CCFDictionary d(const_cast<CFMutableDictionaryRef>(dict), true);
    CFArrayRef array = d.GetAs_Array("array");
    if (!array) return;
    std::vector<ColorSpec> specs;
    // At most kMaxEntries elements are read. An element that is not a dictionary becomes black, so
    // the indices stay aligned with the array.
    const CFIndex count = std::min<CFIndex>(CFArrayGetCount(array), CFIndex(kMaxEntries));
    specs.reserve(size_t(count));
    for (CFIndex i = 0; i < count; ++i) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        RGBColor color{0, 0, 0};
        if (element && CFGetTypeID(element) == CFDictionaryGetTypeID()) {
            CCFDictionary entry(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(element)),
                                true);
            color = entry.GetAs_Color("color");
        }
        specs.push_back(ColorSpec{0, color});
    }
    // An empty array leaves the palette as it was, and the counter untouched.
    if (!specs.empty()) Set(specs);
}

CFMutableDictionaryRef CPalette::CopyAs_Dict(bool hexB) const {
    CCFArray array;
    for (const ColorSpec& spec : i_entries) {
        if (hexB) {
            array.push_back(SuperString(RGBConvert48ToHexStr(spec.rgb).c_str()));
        } else {
            CCFDictionary entry;
            entry.SetValue("color", spec.rgb);
            array.push_back(static_cast<CFTypeRef>(entry.Get()));
        }
    }
    CCFDictionary dict;
    dict.SetValue("array", static_cast<CFTypeRef>(array.Get()));
    // Detach hands the dictionary to the caller, who must release it.
    return dict.Detach();
}

// An index outside the palette writes only into the scratch colour, yet still counts a change.
void CPalette::SetIndColor(short i, const RGBColor& c) {
    (*this)[static_cast<unsigned long>(i)] = c;
    changed();
}

RGBColor& CPalette::operator[](unsigned long i) {
    if (i >= i_entries.size()) {
        AssertAlert("i < size()", __FILE__, __LINE__, true);
        return Scratch();
    }
    return i_entries[i].rgb;
}

const RGBColor& CPalette::operator[](unsigned long i) const {
    return const_cast<CPalette&>(*this)[i];
}

bool CPalette::operator==(const CPalette& other) const {
    return i_entries == other.i_entries;
}

short CPalette::GetColorIndex(const RGBColor& c) const {
    // The search runs from the end, so with duplicates the highest index wins.
    for (size_t i = i_entries.size(); i-- > 0;)
        if (i_entries[i].rgb == c) return short(i);
    return -1;
}

short CPalette::GetColorClosestIndex(const RGBColor& c) const {
    const short exact = GetColorIndex(c);
    if (exact >= 0) return exact;
    short best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < i_entries.size(); ++i) {
        const double d = Distance(i_entries[i].rgb, c);
        // The strict less-than keeps the first of equally distant entries.
        if (best < 0 || d < bestDistance) {
            best = short(i);
            bestDistance = d;
        }
    }
    return best;
}

void CPalette::EnsureHasPaletteColor(const RGBColor& c) {
    if (empty()) {
        AssertAlert("!empty()", __FILE__, __LINE__, true);
        return;
    }
    if (GetColorIndex(c) >= 0) return;
    // The closest index is never -1 here, because the empty case returned above.
    i_entries[size_t(GetColorClosestIndex(c))].rgb = c;
    changed();
}

QList<QRgb> CPalette::GetAs_QtPalette() const {
    QList<QRgb> out;
    out.reserve(qsizetype(i_entries.size()));
    for (const ColorSpec& spec : i_entries)
        out.push_back(qRgb(spec.rgb.red >> 8, spec.rgb.green >> 8, spec.rgb.blue >> 8));
    return out;
}

std::vector<ColorSpec> CPalette::GetAsVec() const {
    std::vector<ColorSpec> out = i_entries;
    // Values are renumbered on the copy only; the palette's own entries keep theirs.
    for (size_t i = 0; i < out.size(); ++i) out[i].value = SInt16(i);
    return out;
}

// ---- The built-in tables

void ClutTablesFromDict(CFDictionaryRef dict, CPalette tables[kMaxPalettes]) {
    // Table 0 comes from key "128" and table 1 from "129". A key whose value Set cannot read
    // leaves that table empty. Each assignment overwrites whatever the table held.
    CCFDictionary d(const_cast<CFMutableDictionaryRef>(dict), true);
    for (short i = 0; i < kMaxPalettes; ++i) {
        const std::string key = std::to_string(kClutID_First + i);
        CPalette table;
        table.Set(d.GetAs_Dict(key.c_str()));
        tables[i] = table;
    }
}

RGBColor GetIndClutColor(short clutID, short index) {
    // The tables and the loaded flag are function statics shared by all callers, without locking.
    static CPalette s_tables[kMaxPalettes];
    static bool s_loadedB = false;
    // For example, clutID 129 selects table 1, and 127 gives -1, which is refused.
    const short table = short(clutID - kClutID_First);
    if (table < 0 || table >= kMaxPalettes) {
        AssertAlert("clutID >= 0 && clutID < kMaxPalettes", __FILE__, __LINE__, true);
        return RGBColor{0, 0, 0};
    }
    // The flag is set only after a full load. A throw from either step leaves it false, so a later
    // call reads the file again.
    if (!s_loadedB) {
        CFileRef file(kDefaultFile_Resources, -32767);
        if (const int err = file.Descend("clut.xml")) throw err;
        CFDictionaryRef dict = nullptr;
        if (const int err = file.GetAsPList(&dict)) throw err;
        ClutTablesFromDict(dict, s_tables);
        // The property list dictionary is released once its tables are copied out.
        CFRelease(dict);
        s_loadedB = true;
    }
    const CPalette& palette = s_tables[table];
    // An empty table, from a missing key, refuses every index.
    if (index < 0 || index >= palette.size()) {
        AssertAlert("index < size()", __FILE__, __LINE__, true);
        return RGBColor{0, 0, 0};
    }
    return palette[size_t(index)];
}
