#pragma once
// How a list of songs or playlist items is ordered: a main key with its fixed
// tie-break keys, a direction, the cursor a comparison walks the chain with,
// and optionally a snapshot of the list in its sorted order.

#include <cstddef>
#include <typeinfo>
#include <vector>

#include "foundation/AssertAlert.h"
#include "platform/cf/CFBase.h"

// The library's selection type; the snapshot works with any copyable type so
// that this file does not depend on the library.
class SDB_Selection;

class CM_SortSpec {
public:
    CM_SortSpec() = default;
    CM_SortSpec(const CM_SortSpec& other) { *this = other; }
    CM_SortSpec& operator=(const CM_SortSpec& other);
    ~CM_SortSpec();

    // Must not be used: sort orders are never compared.
    bool operator==(const CM_SortSpec& other) const;

    // Drops the snapshot and starts a new chain: the key and its tie-break
    // keys; key 0 leaves the chain empty.
    void Init(unsigned long key, bool ascending);
    // Drops the snapshot and takes the chain as given, without tie-breaks.
    void SetKeys(const std::vector<UInt32>& keys, bool ascending);

    bool HasSelection() const { return i_sortedSelP != nullptr; }
    // The held snapshot; without one, null (after an assertion unless nullOk).
    template <class Sel = SDB_Selection>
    Sel* GetSortedListSelectionP(bool nullOk) const;
    template <class Sel = SDB_Selection>
    void CopySortedListSelection(Sel* out) const;
    // Replaces the snapshot by a copy of the given selection.
    template <class Sel>
    void SetSortedListS(const Sel& sel);
    void DeleteSelP();

    bool IsAscending() const { return i_ascendingB; }
    const std::vector<UInt32>& GetKeys() const { return i_keys; }
    // The main key; 0 when the chain is empty.
    UInt32 GetMainKey() const { return i_keys.empty() ? 0 : i_keys.front(); }

    // The comparison cursor.
    size_t GetKeyIndex() const { return i_keyIndex; }
    void SetKeyIndex(size_t index) { i_keyIndex = index; }
    // The key at the cursor; the playlist order 'piIx' past the chain's end.
    UInt32 GetCurKey() const;
    // Moves the cursor to the next key of the chain; false (cursor unchanged)
    // when the chain is exhausted.
    bool NextKey();

    // The tie-break keys appended after a main key.
    static std::vector<UInt32> TieBreakChain(UInt32 key);

private:
    struct SelOps {
        const std::type_info* type;
        void* (*clone)(const void*);
        void (*destroy)(void*);
    };
    template <class Sel>
    static const SelOps* OpsFor() {
        static const SelOps ops{&typeid(Sel),
                                [](const void* p) -> void* { return new Sel(*static_cast<const Sel*>(p)); },
                                [](void* p) { delete static_cast<Sel*>(p); }};
        return &ops;
    }
    template <class Sel>
    Sel* TypedSel() const {
        if (!i_sortedSelP || *i_selOpsP->type != typeid(Sel)) return nullptr;
        return static_cast<Sel*>(i_sortedSelP);
    }

    bool i_ascendingB = true;
    std::vector<UInt32> i_keys;
    size_t i_keyIndex = 0;
    void* i_sortedSelP = nullptr;
    const SelOps* i_selOpsP = nullptr;
};

template <class Sel>
Sel* CM_SortSpec::GetSortedListSelectionP(bool nullOk) const {
    if (!HasSelection() && !nullOk) SS_ASSERT(HasSelection());
    return TypedSel<Sel>();
}

template <class Sel>
void CM_SortSpec::CopySortedListSelection(Sel* out) const {
    SS_ASSERT(HasSelection());
    if (Sel* sel = TypedSel<Sel>(); sel && out && out != sel) *out = *sel;
}

template <class Sel>
void CM_SortSpec::SetSortedListS(const Sel& sel) {
    // Copy first: the given selection may be the held snapshot itself.
    void* copy = OpsFor<Sel>()->clone(&sel);
    DeleteSelP();
    i_sortedSelP = copy;
    i_selOpsP = OpsFor<Sel>();
}
