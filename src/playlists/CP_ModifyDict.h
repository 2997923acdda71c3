#pragma once
// An editor of a saved column layout of a list's track view: the columns
// ("COLUMNS", four-character codes), their widths ("COLWIDS", one per
// column), their directions ("SORTDIR", 1 ascending, 2 descending, one per
// column) and the sort column ("SORTCOL"). Each call applies the edit mode to
// one column: remove it (with its width and direction; a sort column that
// goes, or none, falls back to the first one left), insert it at the index
// (-2 the end) with its default width and ascending, or rename it through
// the rename map. An empty layout starts as three empty arrays and no sort
// column ('xxxx').

#include <map>
#include <vector>

#include "platform/cf/CFBase.h"
#include "platform/cf/CFDictionary.h"

class CP_ModifyDict {
public:
    enum Mode : int { kRemove = 0, kInsert = 1, kRename = 2 };

    // Reads the layout; a missing or malformed entry reads as empty, and the
    // widths and directions are as many as the columns.
    explicit CP_ModifyDict(CFMutableDictionaryRef layout);
    // Writes the edited layout back into the dictionary.
    void Commit();

    void operator()(UInt32 column);
    // Makes the sort column one of the columns: kept when it is one, else the
    // first legal key among the columns, else the first column. Nothing
    // without columns.
    void VerifyLegalSort(const std::vector<unsigned long>& legal);

    std::map<UInt32, UInt32> i_renameMap;
    Mode i_mode = kRename;
    long i_index = -2;

    const std::vector<UInt32>& GetColumns() const { return i_columns; }
    const std::vector<long>& GetWidths() const { return i_widths; }
    const std::vector<long>& GetDirections() const { return i_directions; }
    UInt32 GetSortColumn() const { return i_sortCol; }

private:
    CFMutableDictionaryRef i_dict;
    std::vector<UInt32> i_columns;
    std::vector<long> i_widths;
    std::vector<long> i_directions;
    UInt32 i_sortCol = 0;
    // Whether the layout names a sort column: a removal may set it to 0.
    bool i_hasSortColB = false;
};

// Applies one edit mode of the modifier to each of the columns.
void CP_ModifyDict_ForEachColumn(CP_ModifyDict& modifier, CP_ModifyDict::Mode mode,
                                 const std::vector<UInt32>& columns);

// The numbers of one array of a layout ("COLUMNS", "COLWIDS", "SORTDIR"), an
// entry that is no number read as 0; empty, with present false, when the key
// holds no array.
std::vector<long> CP_ReadLayoutNumbers(CFDictionaryRef layout, CFStringRef key, bool* present = nullptr);
