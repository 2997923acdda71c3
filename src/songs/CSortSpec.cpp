/*
 * Holds a sort order as a chain of four-character keys. Init builds the chain from a main key plus
 * the fixed tie-breaks of TieBreakChain, and SetKeys takes a chain as given. A comparison walks
 * the chain from i_keyIndex through GetCurKey and NextKey. The optional snapshot is kept as a bare
 * pointer together with the clone and destroy functions of its type, so copying clones it and
 * every reset goes through DeleteSelP.
 */
#include "songs/CSortSpec.h"

namespace {

// Packs four characters with the first in the high byte. The UInt8 casts keep a character above
// 0x7F from sign-extending into the higher bytes.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

} // namespace

// The copy constructor also runs through here on default members, so DeleteSelP then sees a null
// snapshot and does nothing.
CM_SortSpec& CM_SortSpec::operator=(const CM_SortSpec& other) {
    // Deleting our snapshot first would leave nothing to copy from.
    if (this == &other) return *this;
    i_keys = other.i_keys;
    i_keyIndex = other.i_keyIndex;
    i_ascendingB = other.i_ascendingB;
    if (other.i_sortedSelP) {
        // The other snapshot is cloned before ours is destroyed. When the other has none, ours is
        // dropped too, so after assignment both hold the same kind of snapshot.
        void* copy = other.i_selOpsP->clone(other.i_sortedSelP);
        DeleteSelP();
        i_sortedSelP = copy;
        i_selOpsP = other.i_selOpsP;
    } else {
        DeleteSelP();
    }
    return *this;
}

CM_SortSpec::~CM_SortSpec() {
    DeleteSelP();
}

bool CM_SortSpec::operator==(const CM_SortSpec&) const {
    SS_ASSERT(0);
    return false;
}

// Example: 'rdtn' gets four tie-breaks. 'xxxx' and 0 get none, and any key not listed gets 'name'
// then 'albm'.
std::vector<UInt32> CM_SortSpec::TieBreakChain(UInt32 key) {
    switch (key) {
    case Key("albm"):
    case Key("pUSD"):
    case Key("pbls"):
        return {Key("arts"), Key("name")};
    case Key("drtn"):
        return {Key("name")};
    case Key("name"):
        return {Key("arts"), Key("albm")};
    case Key("rdtn"):
        return {Key("name"), Key("albm"), Key("arts"), Key("trak")};
    case Key("pStt"):
        return {Key("sgKJ"), Key("PSNT"), Key("SNGR")};
    case Key("sgKJ"):
        return {Key("PSNT"), Key("SNGR")};
    case Key("PSNT"):
        return {Key("SNGR")};
    case Key("xxxx"):
    case 0:
        return {};
    default:
        return {Key("name"), Key("albm")};
    }
}

// Example: Init('drtn', true) gives the chain {'drtn', 'name'} with the cursor at 0. The key is
// narrowed to 32 bits.
void CM_SortSpec::Init(unsigned long key, bool ascending) {
    DeleteSelP();
    i_keys.clear();
    i_keyIndex = 0;
    i_ascendingB = ascending;
    if (key == 0) return;
    const auto main = static_cast<UInt32>(key);
    i_keys.push_back(main);
    for (UInt32 k : TieBreakChain(main)) i_keys.push_back(k);
}

// An empty vector is allowed; GetCurKey then returns 'piIx'.
void CM_SortSpec::SetKeys(const std::vector<UInt32>& keys, bool ascending) {
    DeleteSelP();
    i_keys = keys;
    i_keyIndex = 0;
    i_ascendingB = ascending;
}

// The ops pointer is cleared together with the snapshot, so TypedSel never checks against a stale
// type.
void CM_SortSpec::DeleteSelP() {
    if (i_sortedSelP) i_selOpsP->destroy(i_sortedSelP);
    i_sortedSelP = nullptr;
    i_selOpsP = nullptr;
}

UInt32 CM_SortSpec::GetCurKey() const {
    return i_keyIndex < i_keys.size() ? i_keys[i_keyIndex] : Key("piIx");
}

bool CM_SortSpec::NextKey() {
    // For a chain of two at index 1, 2 >= 2 holds, so it returns false. For an empty chain, 0 + 1
    // >= 0 also returns false.
    if (i_keyIndex + 1 >= i_keys.size()) return false;
    ++i_keyIndex;
    return true;
}
