#pragma once
// The columns a data browser shows, each named by a four-character key, over
// the view's header: in the track table every key of the song store is a
// section of the model already, so a column is shown by showing and moving
// its section and removed by hiding it; the sources tree has its one column
// 'SRCE'. The display order is the header's; a column's index is its place
// among the shown sections, its sub-item the section's logical index.
//
// The column layout the lists save (the user state):
//   "COLUMNS" the keys of the shown columns in display order,
//   "COLWIDS" their widths in pixels (0 applies as 100),
//   "SORTDIR" per column 1 ascending, 2 descending (the sort column's
//             current direction, the others' last one),
//   "SORTCOL" the sort column's key, 'xxxx' for none.
// While the columns themselves change the header (insertion, removal, a
// layout applied) the header counts as initialising, so that its signals
// are not taken for the user's changes (notification 13).
//
// Main thread only.

#include <QString>

#include <map>
#include <vector>

#include "databrowser/DataBrowserTypes.h"
#include "platform/cf/CFDictionary.h"
#include "songs/CDataTraits.h"

class CDataBrowser;
class QHeaderView;
class QWidget;

// The stored copy of a column's description; it holds its own reference to
// the title.
struct CDB_Column : DataBrowserListViewColumnDesc {
    CDB_Column() = default;
    explicit CDB_Column(const DataBrowserListViewColumnDesc& desc);
    CDB_Column(const CDB_Column& other);
    CDB_Column& operator=(const CDB_Column& other);
    ~CDB_Column();
};

class CDB_Columns {
public:
    explicit CDB_Columns(CDataBrowser* browser) : i_browserP(browser) {}
    virtual ~CDB_Columns();
    CDB_Columns(const CDB_Columns&) = delete;
    CDB_Columns& operator=(const CDB_Columns&) = delete;

    // A column for the key from its traits, before the column of another
    // key: '****' first, 'xxxx' (or a key that is no column) last.
    void InsertColumn(unsigned long property, unsigned long before);
    // Shows the column at the index (-1 last) and stores its description.
    void InsertColumn_low(const DataBrowserListViewColumnDesc& desc, long position);
    // Its width becomes the key's default width first.
    void RemoveColumn(unsigned long property);
    void RemoveAll();
    void RemoveColumn_low(unsigned long property);

    bool ColumnExists(unsigned long property);
    // -1 when the key is no column.
    long GetColumnIndex(unsigned long property);
    UInt32 size() const { return UInt32(i_columnMap.size()); }
    unsigned long GetIndColumnID(long index);
    // 0xFFFFFFFF out of range.
    UInt32 IndexToSubItem(long index);
    long SubItemToIndex(UInt32 subItem);
    int KeyToSubItem(unsigned long property);
    unsigned long SubItemToKey(int subItem);
    // The shown sections in display order; throws -20002 when they cannot be
    // listed.
    void GetSubItemVec(std::vector<int>& out);

    // These throw -20002 for a key that is no column.
    bool IsColumnMutable(unsigned long property);
    void ChangeColumnFlags(unsigned long property, UInt32 mask, UInt32 value);
    void SetTypeSelectColumn(unsigned long property);
    void SetTwirlyColumn(unsigned long property, bool on) { i_twirlyColumn = on ? property : 0; }

    // 0 when the key has no section.
    UInt16 GetColWidth(unsigned long property);
    void SetColWidth(unsigned long property, UInt16 width);
    // The title is retained for the caller.
    void GetColHeaderDesc(unsigned long property, DataBrowserListViewHeaderDesc* out);
    void SetColHeaderDesc(unsigned long property, const DataBrowserListViewHeaderDesc& desc);
    UInt16 GetColHeaderHeight();
    void SetColHeaderHeight(UInt16 height);
    void AddBottomBorderLine();

    QHeaderView* GetHeader(bool vertical) const;
    QWidget* GetControlRef() const;

    // ---- Sorting, on the view's header.
    unsigned long GetSortProperty();
    bool GetSortAscending();
    void SetSortAscending(bool ascending);
    void SetSortProperty(unsigned long property);
    void SetQtSort(int section, bool ascending);

    // ---- The user state. +1.
    CFMutableDictionaryRef CopyUserStateAsDict();
    void SetUserStateFromDict(CFDictionaryRef dict);
    // How the lists apply a saved layout: legacy keys renamed, columns the
    // layout lacks added to it, columns only the layout has shown, a sort
    // column that is none replaced.
    void SetUserStateFromDict_SanityCheck(CFDictionaryRef dict);

private:
    bool IsTree() const;
    CDB_Column* FindColumn(unsigned long property);

    CDataBrowser* i_browserP;
    std::map<unsigned long, CDB_Column> i_columnMap;
    unsigned long i_twirlyColumn = 0;
};

// Removes one column, remembering its width as the key's default.
class CColumn_Remove {
public:
    explicit CColumn_Remove(CDB_Columns& columns) : i_columns(columns) {}
    void operator()(unsigned long property) { i_columns.RemoveColumn(property); }

private:
    CDB_Columns& i_columns;
};

// Logs one column: "<%s>, <%ld>, Index: %ld, SubItem %d, %s".
class CLogColumns {
public:
    explicit CLogColumns(CDB_Columns& columns) : i_columns(columns) {}
    void operator()(unsigned long property);

private:
    CDB_Columns& i_columns;
};

// The sort keys a layout may always name, in the order of preference.
std::vector<unsigned long> GetLegalSortVec();
