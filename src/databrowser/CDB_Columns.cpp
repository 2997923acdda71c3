/*
 * Keeps the browser's columns as a map from key to stored description and mirrors them onto the
 * view's header. In the table, a column is shown by unhiding its model section and moving it into
 * place, and removed by hiding the section and moving it to the end; the tree only ever has
 * section 0. Display indexes are worked out from the header's visual order by GetSubItemVec on
 * each call, so the map and the header must change together, and insertion and removal run under
 * ScHeaderInitializing. Sorting reads and writes the header's sort indicator. The user state goes
 * out and comes back as three parallel arrays of keys, widths and directions, written by CGetDict
 * and applied by CSetDict.
 */
#include "databrowser/CDB_Columns.h"

#include <QHeaderView>
#include <QStandardItem>

#include <algorithm>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDB_ListHooks.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CHeaderViewCallbacks.h"
#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "playlists/CP_ModifyDict.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"

namespace {

// Reports the error through FilterErr, then throws it as a plain int, so callers such as
// GetColumnIndex and RemoveAll can swallow it with catch (...).
[[noreturn]] void NotAColumn() {
    FilterErr(kCDB_NotAColumnErr, true);
    throw kCDB_NotAColumnErr;
}

// Returns a +1 number; the caller must release it.
CFNumberRef NewNumber(SInt32 value) {
    return CFNumberCreate(kCFNumberSInt32Type, &value);
}

// The array keeps its own reference to the number, so the local reference is released right after
// appending.
void AppendNumber(CFMutableArrayRef array, SInt32 value) {
    CFNumberRef number = NewNumber(value);
    CFArrayAppendValue(array, number);
    CFRelease(number);
}

// The numbers of an array of the layout, as 32-bit keys, widths and
// directions; empty when the key is missing.
std::vector<SInt32> ReadArray(CFDictionaryRef dict, CFStringRef key, bool* present = nullptr) {
    // Each long is narrowed to 32 bits, so keys saved from UInt32 come back with the same bit
    // pattern as SInt32.
    const std::vector<long> numbers = CP_ReadLayoutNumbers(dict, key, present);
    std::vector<SInt32> out;
    out.reserve(numbers.size());
    for (long number : numbers) out.push_back(SInt32(number));
    return out;
}

// A null dictionary, a missing key or a value that is not a number all give 0. The value is read
// as 64 bits and cut to 32, which keeps the key's bit pattern.
SInt32 ReadSortColumn(CFDictionaryRef dict) {
    CFTypeRef value = dict ? CFDictionaryGetValue(dict, CFSTR("SORTCOL")) : nullptr;
    SInt64 number = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
    return SInt32(number);
}

// Keeps the column's current width as the key's default for the next time
// it is shown.
void RememberWidth(CDB_Columns& columns, unsigned long property) {
    const UInt32 key = UInt32(property);
    // Only keys that have traits get a remembered width; FindTraits guards the GetTraits call.
    if (!CData::FindTraits(key)) return;
    CData::GetTraits(key)->SetDefaultWidth(columns.GetColWidth(property));
}

} // namespace

// ---------------------------------------------------------------------------
// Stored columns

CDB_Column::CDB_Column(const DataBrowserListViewColumnDesc& desc) : DataBrowserListViewColumnDesc(desc) {
    // The copied description shares the caller's title pointer, so the column takes its own
    // reference, which the destructor releases.
    if (headerBtnDesc.titleString) CFRetain(headerBtnDesc.titleString);
}

CDB_Column::CDB_Column(const CDB_Column& other) : DataBrowserListViewColumnDesc(other) {
    if (headerBtnDesc.titleString) CFRetain(headerBtnDesc.titleString);
}

// Self-assignment returns early. The new title is retained before the old one is released, so
// assigning a column that holds the same string never lets it reach zero in between.
CDB_Column& CDB_Column::operator=(const CDB_Column& other) {
    if (this == &other) return *this;
    CFStringRef old = headerBtnDesc.titleString;
    DataBrowserListViewColumnDesc::operator=(other);
    if (headerBtnDesc.titleString) CFRetain(headerBtnDesc.titleString);
    if (old) CFRelease(old);
    return *this;
}

CDB_Column::~CDB_Column() {
    if (headerBtnDesc.titleString) CFRelease(headerBtnDesc.titleString);
}

CDB_Columns::~CDB_Columns() {
    Log("DeleteDataBrowser_Columns: delete colMap");
    // Clearing destroys every stored CDB_Column, and each one releases its title.
    i_columnMap.clear();
    Log("DeleteDataBrowser_Columns: done");
}

bool CDB_Columns::IsTree() const {
    // A browser with no pointer counts as a table.
    return i_browserP && i_browserP->IsTree();
}

CDB_Column* CDB_Columns::FindColumn(unsigned long property) {
    auto found = i_columnMap.find(property);
    // The pointer stays valid until that key is erased or the map is destroyed, because std::map
    // does not move its elements on insert.
    return found == i_columnMap.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// Inserting and removing

void CDB_Columns::InsertColumn(unsigned long property, unsigned long before) {
    CDataTraits* traits = CData::GetTraits(UInt32(property));
    DataBrowserListViewColumnDesc desc = traits->GetDesc();
    const UInt16 width = traits->GetDefaultWidth();
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
    ScHeaderInitializing initializing;
    // -1 makes InsertColumn_low append. A before key that is not shown also gets -1 from
    // GetColumnIndex, so the column is appended.
    long position = -1;
    if (before == CM_Key_ALL)
        position = 0;
    else if (before != CM_Key_NONE)
        position = GetColumnIndex(before);
    AssertMainThread_PleaseCrash();
    // Columns the shown playlist forbids editing lose the editable flag, but only in the stored
    // copy. With no playlist or no hook installed, every column stays editable.
    if (!CDB_ListHooks::IsColumnMutable(shown, UInt32(property)))
        desc.propertyDesc.propertyFlags &= ~kDataBrowserPropertyIsEditable;
    InsertColumn_low(desc, position);
    // The width is set after the section is shown. It comes from the traits' default width, which
    // is the value RememberWidth saves on removal.
    SetColWidth(property, width);
}

void CDB_Columns::InsertColumn_low(const DataBrowserListViewColumnDesc& desc, long position) {
    const unsigned long property = desc.propertyDesc.propertyID;
    // The tree has a single column, so inserting only retitles header item 0 of the tree model,
    // and position is ignored.
    if (IsTree()) {
        CBrowserModel_Tree* model = i_browserP->GetTreeModel();
        if (!model) {
            AssertAlert("i_browserP->GetTreeModel()", __FILE__, __LINE__);
            return;
        }
        model->setHorizontalHeaderItem(
            0, new QStandardItem(SuperString(desc.headerBtnDesc.titleString).q_str()));
    } else {
        QHeaderView* header = GetHeader(false);
        const int section = KeyToSubItem(property);
        // Every table key already has a section. A missing header or a key with no section throws,
        // and nothing is stored.
        if (!header || section < 0) NotAColumn();
        // Appending moves the section to the visual slot equal to the count already shown; with 3
        // shown it goes to slot 3. This works because removal parks hidden sections at the end.
        if (position < 0) position = long(i_columnMap.size());
        header->moveSection(header->visualIndex(section), int(position));
        header->setSectionHidden(section, false);
    }
    // The entry is stored last, so a throw above leaves the map unchanged. An existing entry for
    // the key is replaced.
    i_columnMap[property] = CDB_Column(desc);
}

void CDB_Columns::RemoveColumn(unsigned long property) {
    // The width must be remembered while the section is still visible, because QHeaderView reports
    // size 0 for a hidden section.
    RememberWidth(*this, property);
    RemoveColumn_low(property);
}

void CDB_Columns::RemoveAll() {
    try {
        // Walks from the last index down, so removing a column never shifts the indexes still to
        // visit. Any throw ends the loop silently and leaves the remaining columns in place.
        for (long index = long(size()) - 1; index >= 0; --index) {
            const unsigned long property = GetIndColumnID(index);
            RememberWidth(*this, property);
            RemoveColumn_low(property);
        }
    } catch (...) {
    }
}

void CDB_Columns::RemoveColumn_low(unsigned long property) {
    QHeaderView* header = GetHeader(false);
    const int section = IsTree() ? 0 : KeyToSubItem(property);
    // Whether the section was visible is decided before the map changes.
    const bool hidden = !header || section < 0 || header->isSectionHidden(section);
    ScHeaderInitializing initializing;
    // The entry is erased even when the section was already hidden, so the map never keeps a
    // column the header does not show.
    i_columnMap.erase(property);
    if (hidden) {
        AssertAlert("column_showingB", __FILE__, __LINE__);
        return;
    }
    // In the tree the single section stays visible; only the map entry goes.
    if (IsTree()) return;
    header->setSectionHidden(section, true);
    // Parking the hidden section in the last visual slot keeps the shown sections at the front,
    // which the append position in InsertColumn_low relies on.
    header->moveSection(header->visualIndex(section), header->count() - 1);
}

// ---------------------------------------------------------------------------
// Indexes and sub-items

bool CDB_Columns::ColumnExists(unsigned long property) {
    return GetColumnIndex(property) != -1;
}

// Linear scan in display order. A throw while listing the sections gives -1, the same as a key
// that is absent.
long CDB_Columns::GetColumnIndex(unsigned long property) {
    try {
        const long count = long(size());
        for (long index = 0; index < count; ++index)
            if (GetIndColumnID(index) == property) return index;
    } catch (...) {
    }
    return -1;
}

unsigned long CDB_Columns::GetIndColumnID(long index) {
    const UInt32 subItem = IndexToSubItem(index);
    // The tree has one column, so every index maps to the map's first key, or to CM_Key_NONE when
    // the map is empty.
    if (IsTree()) {
        if (subItem != 0) AssertAlert("subItemI == 0", __FILE__, __LINE__);
        return i_columnMap.empty() ? CM_Key_NONE : i_columnMap.begin()->first;
    }
    return CBrowserModel_Table::LogicalIndexToKey(int(subItem));
}

// The whole section list is rebuilt on every call, so each lookup walks the header.
UInt32 CDB_Columns::IndexToSubItem(long index) {
    std::vector<int> subItems;
    GetSubItemVec(subItems);
    if (index < 0) {
        AssertAlert("signed_indexL >= 0", __FILE__, __LINE__);
        return 0xFFFFFFFF;
    }
    if (size_t(index) >= subItems.size()) {
        AssertAlert("unsigned_indexL < intVec.size()", __FILE__, __LINE__);
        return 0xFFFFFFFF;
    }
    return UInt32(subItems[size_t(index)]);
}

// Gives the display index of a logical section, or -1 when the section is hidden or absent.
long CDB_Columns::SubItemToIndex(UInt32 subItem) {
    std::vector<int> subItems;
    GetSubItemVec(subItems);
    auto found = std::find(subItems.begin(), subItems.end(), int(subItem));
    return found == subItems.end() ? -1 : long(found - subItems.begin());
}

int CDB_Columns::KeyToSubItem(unsigned long property) {
    return IsTree() ? 0 : CBrowserModel_Table::KeyToLogicalIndex(UInt32(property));
}

unsigned long CDB_Columns::SubItemToKey(int subItem) {
    if (IsTree()) return i_columnMap.empty() ? CM_Key_NONE : i_columnMap.begin()->first;
    return CBrowserModel_Table::LogicalIndexToKey(subItem);
}

void CDB_Columns::GetSubItemVec(std::vector<int>& out) {
    out.clear();
    if (IsTree()) {
        out.push_back(0);
        return;
    }
    SVDatabase* sql = SVDatabase::Get();
    QHeaderView* header = GetHeader(false);
    if (!sql) {
        AssertAlert("sqlP", __FILE__, __LINE__);
        NotAColumn();
    }
    // The header must have one section per store column; otherwise NotAColumn throws rather than
    // list a partial order.
    const int columns = sql->GetNumColumns();
    const int sections = header ? header->count() : 0;
    if (columns == 0) AssertAlert("sql_col_sizeL", __FILE__, __LINE__);
    if (sections != columns) {
        AssertAlert("header_sizeL == sql_col_sizeL", __FILE__, __LINE__);
        NotAColumn();
    }
    // Visual positions are walked in order, mapped to logical indexes, and hidden ones are
    // skipped. For example, logical 5, 2, 7 at visual 0, 1, 2 with 2 hidden give {5, 7}.
    for (int position = 0; position < sections; ++position) {
        const int logical = header->logicalIndex(position);
        if (!header->isSectionHidden(logical)) out.push_back(logical);
    }
    // A list whose size differs from the map only asserts and is still returned.
    if (out.size() != i_columnMap.size()) AssertAlert("vec_sizeL == map_sizeL", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Flags

bool CDB_Columns::IsColumnMutable(unsigned long property) {
    CDB_Column* column = FindColumn(property);
    if (!column) NotAColumn();
    // Reads the stored flags, not the view, so it reflects the editable bit that InsertColumn may
    // have cleared.
    return (column->propertyDesc.propertyFlags & kDataBrowserPropertyIsEditable) != 0;
}

void CDB_Columns::ChangeColumnFlags(unsigned long property, UInt32 mask, UInt32 value) {
    CDB_Column* column = FindColumn(property);
    if (!column) NotAColumn();
    // Bits inside mask take value's bits and bits outside keep their state. For example, flags
    // 1010, mask 0110 and value 0100 give 1100.
    column->propertyDesc.propertyFlags = value | (column->propertyDesc.propertyFlags & ~mask);
}

void CDB_Columns::SetTypeSelectColumn(unsigned long property) {
    constexpr UInt32 kTypeSelect = 0x80000;
    const long count = long(size());
    // kTypeSelect is cleared on every shown column first, so at most one column carries it. If the
    // key is no column, ChangeColumnFlags throws after the others are already cleared.
    for (long index = 0; index < count; ++index)
        if (CDB_Column* column = FindColumn(GetIndColumnID(index)))
            column->propertyDesc.propertyFlags &= ~kTypeSelect;
    ChangeColumnFlags(property, kTypeSelect, kTypeSelect);
}

// ---------------------------------------------------------------------------
// Widths and the header

UInt16 CDB_Columns::GetColWidth(unsigned long property) {
    QHeaderView* header = GetHeader(false);
    const int section = KeyToSubItem(property);
    // Reads the header directly, so a hidden section's width comes back as 0, as does a missing
    // header.
    return header && section >= 0 ? UInt16(header->sectionSize(section)) : 0;
}

void CDB_Columns::SetColWidth(unsigned long property, UInt16 width) {
    QHeaderView* header = GetHeader(false);
    const int section = KeyToSubItem(property);
    if (header && section >= 0) header->resizeSection(section, width);
}

void CDB_Columns::GetColHeaderDesc(unsigned long property, DataBrowserListViewHeaderDesc* out) {
    CDB_Column* column = FindColumn(property);
    if (!column) NotAColumn();
    // A null out still throws for a missing column.
    if (!out) return;
    *out = column->headerBtnDesc;
    // The copied title gets an extra retain, which the caller must release.
    if (out->titleString) CFRetain(out->titleString);
}

void CDB_Columns::SetColHeaderDesc(unsigned long property, const DataBrowserListViewHeaderDesc&) {
    AssertAlert("0", __FILE__, __LINE__);
    Log("Un implemented: SetColHeaderDesc");
    if (FindColumn(property) && i_browserP) i_browserP->Invalidate();
}

UInt16 CDB_Columns::GetColHeaderHeight() {
    QHeaderView* header = GetHeader(false);
    return header ? UInt16(header->height()) : 0;
}

void CDB_Columns::SetColHeaderHeight(UInt16 height) {
    if (QHeaderView* header = GetHeader(false)) header->setFixedHeight(height);
}

void CDB_Columns::AddBottomBorderLine() {
    if (QHeaderView* header = GetHeader(false))
        header->setStyleSheet("border-style: outset; border-bottom-width: 1px; border-color: #bfbfbf;");
}

// The header is looked up through the browser's view on every call rather than kept. A missing
// header only asserts, so callers must handle null.
QHeaderView* CDB_Columns::GetHeader(bool vertical) const {
    QHeaderView* header = nullptr;
    if (i_browserP && i_browserP->IsTree()) {
        if (CBrowserView_Tree* tree = i_browserP->GetTreeView()) header = tree->GetHeader(vertical);
    } else if (i_browserP) {
        if (CBrowserView_Table* table = i_browserP->GetTableView()) header = table->GetHeader(vertical);
    }
    if (!header) AssertAlert("headerRef", __FILE__, __LINE__);
    return header;
}

QWidget* CDB_Columns::GetControlRef() const {
    // The control was stored in the params as an opaque pointer under "ctrl" by
    // CDataBrowser::Init.
    return i_browserP ? reinterpret_cast<QWidget*>(i_browserP->GetParams().GetAs_Ptr("ctrl")) : nullptr;
}

// ---------------------------------------------------------------------------
// Sorting

unsigned long CDB_Columns::GetSortProperty() {
    QHeaderView* header = GetHeader(false);
    // The indicator's logical section is mapped back to a key; in the tree any section maps to its
    // one column.
    return header ? SubItemToKey(header->sortIndicatorSection()) : CM_Key_NONE;
}

bool CDB_Columns::GetSortAscending() {
    QHeaderView* header = GetHeader(false);
    return header && header->sortIndicatorOrder() == Qt::AscendingOrder;
}

void CDB_Columns::SetSortAscending(bool ascending) {
    QHeaderView* header = GetHeader(false);
    // Keeps the current sort section and changes only the direction.
    if (header) SetQtSort(header->sortIndicatorSection(), ascending);
}

void CDB_Columns::SetSortProperty(unsigned long property) {
    // Keeps the current direction and moves the indicator to the key's section.
    SetQtSort(KeyToSubItem(property), GetSortAscending());
}

void CDB_Columns::SetQtSort(int section, bool ascending) {
    if (QHeaderView* header = GetHeader(false))
        header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------
// The user state

namespace {

// Writes one column into the three arrays.
class CGetDict {
public:
    // Collects each key in display order into three parallel arrays, so position k in every array
    // describes the same column.
    CGetDict(CDB_Columns& columns, std::map<unsigned long, CDB_Column>& map, unsigned long sortColumn,
             bool ascending)
        : i_columns(columns), i_map(map), i_sortColumn(sortColumn), i_ascendingB(ascending) {}

    void operator()(unsigned long property) {
        auto found = i_map.find(property);
        if (found == i_map.end()) {
            FilterErr(kCDB_NotAColumnErr, true);
            throw kCDB_NotAColumnErr;
        }
        // The key is cast through UInt32 to SInt32, so four-character keys above 0x7FFFFFFF keep
        // their bits.
        AppendNumber(i_ids, SInt32(UInt32(property)));
        AppendNumber(i_widths, i_columns.GetColWidth(property));
        // The sort column gets its live direction, 1 for ascending or 2 for descending; other
        // columns keep their stored initialOrder.
        const SInt32 direction = property == i_sortColumn ? (i_ascendingB ? 1 : 2)
                                                          : SInt32(found->second.headerBtnDesc.initialOrder);
        AppendNumber(i_directions, direction);
    }

    // Each array is released by its ScCFReleaser when the writer is destroyed.
    ScCFReleaser<CFMutableArrayRef> i_ids{CFArrayCreateMutable(0)};
    ScCFReleaser<CFMutableArrayRef> i_widths{CFArrayCreateMutable(0)};
    ScCFReleaser<CFMutableArrayRef> i_directions{CFArrayCreateMutable(0)};

private:
    CDB_Columns& i_columns;
    std::map<unsigned long, CDB_Column>& i_map;
    unsigned long i_sortColumn;
    bool i_ascendingB;
};

// Applies one column from the three arrays.
class CSetDict {
public:
    // Holds references to the three vectors, so they must outlive the applier.
    CSetDict(CDB_Columns& columns, const std::vector<SInt32>& ids, const std::vector<SInt32>& widths,
             const std::vector<SInt32>& directions)
        : i_columns(columns), i_ids(ids), i_widths(widths), i_directions(directions) {}

    void operator()(unsigned long property, CDB_Column& column) {
        auto found = std::find(i_ids.begin(), i_ids.end(), SInt32(UInt32(property)));
        // Columns the saved keys do not name keep their current width and order.
        if (found == i_ids.end()) return;
        const size_t k = size_t(found - i_ids.begin());
        // A missing or zero width becomes 100. With ids {A, B} and widths {0}, both A and B get
        // 100, B because it lies past the end. A missing direction is stored as 0.
        const SInt32 width = k < i_widths.size() ? i_widths[k] : 0;
        i_columns.SetColWidth(property, UInt16(width == 0 ? 100 : width));
        column.headerBtnDesc.initialOrder = UInt16(k < i_directions.size() ? i_directions[k] : 0);
    }

private:
    CDB_Columns& i_columns;
    const std::vector<SInt32>& i_ids;
    const std::vector<SInt32>& i_widths;
    const std::vector<SInt32>& i_directions;
};

} // namespace

CFMutableDictionaryRef CDB_Columns::CopyUserStateAsDict() {
    CCFDictionary dict;
    // The sort key comes from the header's indicator and is written before the columns.
    const unsigned long sortColumn = GetSortProperty();
    const SInt32 sortValue = SInt32(UInt32(sortColumn));
    dict.SetValue("SORTCOL", int(sortValue));
    AssertMainThread_PleaseCrash();
    CGetDict writer(*this, i_columnMap, sortColumn, GetSortAscending());
    // The writer throws before appending anything, so a throw stops the loop with the three arrays
    // still parallel.
    try {
        const long count = long(size());
        for (long index = 0; index < count; ++index) writer(GetIndColumnID(index));
    } catch (...) {
    }
    dict.SetValue("COLUMNS", CFTypeRef(writer.i_ids.Get()));
    dict.SetValue("COLWIDS", CFTypeRef(writer.i_widths.Get()));
    dict.SetValue("SORTDIR", CFTypeRef(writer.i_directions.Get()));
    // Detach hands the +1 dictionary to the caller.
    return dict.Detach();
}

void CDB_Columns::SetUserStateFromDict(CFDictionaryRef dict) {
    ScHeaderInitializing initializing;
    const SInt32 sortColumn = ReadSortColumn(dict);
    bool hasWidths = false;
    bool hasDirections = false;
    const std::vector<SInt32> ids = ReadArray(dict, CFSTR("COLUMNS"));
    const std::vector<SInt32> widths = ReadArray(dict, CFSTR("COLWIDS"), &hasWidths);
    const std::vector<SInt32> directions = ReadArray(dict, CFSTR("SORTDIR"), &hasDirections);
    // Mismatched lengths only assert; CSetDict copes with short width and direction arrays.
    if (ids.size() != widths.size()) AssertAlert("cols_sizeL == i_colWidthsA.size()", __FILE__, __LINE__);
    if (ids.size() != directions.size()) AssertAlert("cols_sizeL == i_sortDirA.size()", __FILE__, __LINE__);
    CSetDict apply(*this, ids, widths, directions);
    // Only columns already in the map are updated; saved keys with no column are ignored here.
    for (auto& [property, column] : i_columnMap) apply(property, column);
    // A sort column that is no column sorts descending on its section.
    CDB_Column* sorted = FindColumn(UInt32(sortColumn));
    const UInt16 direction = sorted ? sorted->headerBtnDesc.initialOrder : 0;
    // A stored 0 or CM_Key_NONE passes section -1 instead of a key's section. Otherwise the sort
    // is ascending only when the direction just applied is 1.
    const bool none = sortColumn == 0 || UInt32(sortColumn) == CM_Key_NONE;
    SetQtSort(none ? -1 : KeyToSubItem(UInt32(sortColumn)), direction == 1);
}

void CDB_Columns::SetUserStateFromDict_SanityCheck(CFDictionaryRef dict) {
    // Works on a mutable copy, so the caller's dictionary is never changed; a null dictionary
    // starts from an empty one.
    ScCFReleaser<CFMutableDictionaryRef> copy(dict ? CFDictionaryCreateMutableCopy(0, dict)
                                                   : CFDictionaryCreateMutable(0));
    CP_ModifyDict modifier(copy.Get());
    CPlayList::GetColumnDictModder(modifier);
    AssertMainThread_PleaseCrash();

    std::vector<unsigned long> current;
    const long count = long(size());
    for (long index = 0; index < count; ++index) current.push_back(GetIndColumnID(index));
    // The layout's columns after the legacy keys were renamed: a column
    // saved under an old key is the column of its new key.
    const std::vector<UInt32> saved = modifier.GetColumns();

    // Shown columns the layout lacks are added to the copy through the modifier, set to kInsert at
    // index -2.
    modifier.i_mode = CP_ModifyDict::kInsert;
    modifier.i_index = -2;
    for (unsigned long property : current)
        if (std::find(saved.begin(), saved.end(), UInt32(property)) == saved.end())
            modifier(UInt32(property));
    // Columns only the layout names are appended as new columns. A key that cannot become a column
    // throws and is skipped.
    for (UInt32 property : saved) {
        if (std::find(current.begin(), current.end(), property) != current.end()) continue;
        try {
            InsertColumn(property, CM_Key_NONE);
        } catch (...) {
        }
    }
    // The sort key is checked against the legal list and the edits are committed before the copy
    // is applied, so SetUserStateFromDict sees the finished layout.
    modifier.VerifyLegalSort(GetLegalSortVec());
    modifier.Commit();
    SetUserStateFromDict(copy.Get());
}

// ---------------------------------------------------------------------------
// Logging

void CLogColumns::operator()(unsigned long property) {
    // The SubItem field is always logged as 0. A key without traits logs an empty name after the
    // assertion.
    const UInt32 key = UInt32(property);
    SuperString name;
    if (CData::FindTraits(key))
        name = CData::GetTraits(key)->GetTitle();
    else
        AssertAlert("traitsP", __FILE__, __LINE__);
    Logf("<%s>, <%ld>, Index: %ld, SubItem %d, %s\n", OSTypeToString(key).utf8_cstr(), long(property),
         i_columns.GetColumnIndex(property), 0, name.utf8_cstr());
}

std::vector<unsigned long> GetLegalSortVec() {
    return CPlayList::GetLegalSortVec();
}
