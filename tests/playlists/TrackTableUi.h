/*
 * Fakes the library's track table by holding its column layout as a SavedLayout, so copying and
 * setting the column state go through NewLayoutDict and ReadLayout. Inserting and removing columns
 * keeps widths and directions aligned with columns by index. Sort and scroll are read from and
 * written to the same fields. Each layout applied and each scroll set records whether header
 * initialization was on, and item changes and clears are logged for the tests. Only the tracks
 * browser answers column state and scroll.
 */
#pragma once
// The track table as the lists see it through the library's interface: a
// column layout it holds as plain numbers, its sort and scroll position, and
// what it was told. A layout applied is taken as it comes (the table's own
// repairs are the data browser's tests).

#include <algorithm>
#include <utility>
#include <vector>

#include "library/LibraryTestSupport.h"
#include "playlists/SavedLayout.h"

class TrackTableUi : public RecordingUi {
public:
    CFMutableDictionaryRef CopyColumnState(BW_ControlType browser) override {
        // The dictionary is a new one, and the caller must release it.
        return browser == kBW_Tracks ? NewLayoutDict(i_layout) : nullptr;
    }
    bool SetColumnState(BW_ControlType browser, CFDictionaryRef state) override {
        if (browser != kBW_Tracks) return false;
        // A nonzero i_applyThrows throws that int before anything is read, so the layout stays as
        // it was.
        if (i_applyThrows) throw i_applyThrows;
        i_layout = ReadLayout(state);
        i_initializingAtApply.push_back(i_initializingB);
        return true;
    }
    void RemoveAllColumns(BW_ControlType) override {
        i_layout = SavedLayout{{}, {}, {}, -1};
        ++i_clears;
    }
    void InsertColumn(BW_ControlType, UInt32 key, UInt32 before) override {
        auto& cols = i_layout.columns;
        // CM_Key_ANY inserts at the front; otherwise the new column goes before the named one, or
        // at the end when that column is not shown.
        auto at = before == CM_Key_ANY ? cols.begin() : std::find(cols.begin(), cols.end(), SInt64(before));
        const size_t index = size_t(at - cols.begin());
        cols.insert(at, SInt64(key));
        // The new column gets width 100 and direction 1; the index is clamped because the two
        // lists can be shorter than columns, so with columns {a, b} and no widths, an insert at
        // index 2 puts its width at 0.
        i_layout.widths.insert(i_layout.widths.begin() + long(std::min(index, i_layout.widths.size())), 100);
        i_layout.directions.insert(i_layout.directions.begin() + long(std::min(index, i_layout.directions.size())), 1);
    }
    void RemoveColumn(BW_ControlType, UInt32 key) override {
        auto& cols = i_layout.columns;
        auto at = std::find(cols.begin(), cols.end(), SInt64(key));
        if (at == cols.end()) return;
        const size_t index = size_t(at - cols.begin());
        cols.erase(at);
        // A width or direction is removed only when one exists at that index.
        if (index < i_layout.widths.size()) i_layout.widths.erase(i_layout.widths.begin() + long(index));
        if (index < i_layout.directions.size()) i_layout.directions.erase(i_layout.directions.begin() + long(index));
    }
    bool ColumnExists(BW_ControlType, UInt32 key) override { return Index(key) >= 0; }
    UInt16 GetColumnWidth(BW_ControlType, UInt32 key) override {
        const long index = Index(key);
        // A column that is not shown, or that has no width, reads as 0.
        return index < 0 || size_t(index) >= i_layout.widths.size() ? 0 : UInt16(i_layout.widths[size_t(index)]);
    }
    bool GetSortProperty(BW_ControlType, UInt32* key, bool* ascending) override {
        const long index = Index(UInt32(i_layout.sortColumn));
        // A sort column of 0 or below, including the -1 of no sort, or one that is not shown,
        // means there is no sort.
        if (i_layout.sortColumn <= 0 || index < 0) return false;
        if (key) *key = UInt32(i_layout.sortColumn);
        if (ascending)
            *ascending = size_t(index) >= i_layout.directions.size() || i_layout.directions[size_t(index)] != 2;
        return true;
    }
    void SetSortProperty(BW_ControlType, UInt32 key) override { i_layout.sortColumn = SInt64(key); }
    bool GetScrollPos(BW_ControlType browser, PointS32* position) override {
        if (browser != kBW_Tracks) return false;
        *position = i_scroll;
        return true;
    }
    void SetScrollPos(BW_ControlType, const PointS32& position) override {
        i_scroll = position;
        i_initializingAtScroll.push_back(i_initializingB);
    }
    // Answers the previous setting, so a caller can restore it afterwards.
    bool SetHeaderInitializing(bool on) override { return std::exchange(i_initializingB, on); }
    void ItemChanged(BW_ControlType browser, unsigned long parent, unsigned long id, int command) override {
        i_itemChanges.push_back({browser, parent, id, command});
    }
    bool IsItemOpen(BW_ControlType, unsigned long id) override {
        return std::find(i_opened.begin(), i_opened.end(), id) != i_opened.end();
    }

    long Index(UInt32 key) const {
        auto at = std::find(i_layout.columns.begin(), i_layout.columns.end(), SInt64(key));
        // Answers -1 for a column that is not shown, otherwise its position among the columns.
        return at == i_layout.columns.end() ? -1 : long(at - i_layout.columns.begin());
    }
    std::vector<UInt32> Columns() const { return {i_layout.columns.begin(), i_layout.columns.end()}; }

    struct Change {
        BW_ControlType browser;
        unsigned long parent;
        unsigned long id;
        int command;
        bool operator==(const Change&) const = default;
    };

    SavedLayout i_layout{{}, {}, {}, -1};
    PointS32 i_scroll{0, 0};
    bool i_initializingB = false;
    std::vector<bool> i_initializingAtApply;
    std::vector<bool> i_initializingAtScroll;
    int i_clears = 0;
    int i_applyThrows = 0;
    std::vector<Change> i_itemChanges;
};
