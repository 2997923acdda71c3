#pragma once
// An editor of a saved column layout of a list's track view: the columns
// ("COLUMNS", four-character codes), their widths ("COLWIDS", one per
// column), the sort column ("SORTCOL") and direction ("SORTDIR"). Each call
// applies the edit mode to one column: remove it (a sort column that goes
// falls back to the first one left), insert it at the index (-2 the end)
// with its default width, or rename it through the rename map.

#include <map>
#include <vector>

#include "platform/cf/CFBase.h"
#include "platform/cf/CFDictionary.h"

class CP_ModifyDict {
public:
    enum Mode : int { kRemove = 0, kInsert = 1, kRename = 2 };

    // Reads the layout; a missing or malformed entry reads as empty.
    explicit CP_ModifyDict(CFMutableDictionaryRef layout);
    // Writes the edited layout back into the dictionary.
    void Commit();

    void operator()(UInt32 column);

    std::map<UInt32, UInt32> i_renameMap;
    Mode i_mode = kRename;
    long i_index = -2;

    const std::vector<UInt32>& GetColumns() const { return i_columns; }
    const std::vector<long>& GetWidths() const { return i_widths; }
    UInt32 GetSortColumn() const { return i_sortCol; }

private:
    CFMutableDictionaryRef i_dict;
    std::vector<UInt32> i_columns;
    std::vector<long> i_widths;
    UInt32 i_sortCol = 0;
};

// Applies one edit mode of the modifier to each of the columns.
void CP_ModifyDict_ForEachColumn(CP_ModifyDict& modifier, CP_ModifyDict::Mode mode,
                                 const std::vector<UInt32>& columns);
