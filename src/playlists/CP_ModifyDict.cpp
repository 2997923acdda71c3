/*
 * Edits a saved column layout held in a mutable dictionary. The constructor reads the column,
 * width and direction arrays and the sort column into vectors. Each call of operator() then
 * removes, inserts or renames one column according to i_mode, and Commit writes the vectors back.
 * Widths and directions stay index-aligned with the columns, because every edit changes all three
 * at the same position. CP_ModifyDict_ForEachColumn runs one mode over several columns, and
 * CP_ReadLayoutNumbers is the shared array reader.
 */
#include "playlists/CP_ModifyDict.h"

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"

namespace {

// Replaces whatever the key held with a new array of 64-bit numbers built from the vector; each
// number and the array are released here once handed to the dictionary.
void WriteNumbers(CFMutableDictionaryRef dict, CFStringRef key, const std::vector<long>& numbers) {
    CFMutableArrayRef array = CFArrayCreateMutable(CFIndex(numbers.size()));
    for (long n : numbers) {
        const SInt64 value = n;
        CFNumberRef number = CFNumberCreate(kCFNumberSInt64Type, &value);
        CFArrayAppendValue(array, number);
        CFRelease(number);
    }
    CFDictionarySetValue(dict, key, array);
    CFRelease(array);
}

long DefaultWidth(UInt32 key) {
    // A key without traits gets a width of 100.
    CDataTraits* traits = CData::FindTraits(key) ? CData::GetTraits(key) : nullptr;
    return traits ? long(traits->GetDefaultWidth()) : 100;
}

} // namespace

CP_ModifyDict::CP_ModifyDict(CFMutableDictionaryRef layout) : i_dict(layout) {
    // An empty dictionary is seeded at once: because i_hasSortColB is set, Commit writes three
    // empty arrays plus SORTCOL holding CM_Key_NONE.
    if (i_dict && CFDictionaryGetCount(i_dict) == 0) {
        i_sortCol = CM_Key_NONE;
        i_hasSortColB = true;
        Commit();
        return;
    }
    for (long column : CP_ReadLayoutNumbers(i_dict, CFSTR("COLUMNS"))) i_columns.push_back(UInt32(column));
    i_widths = CP_ReadLayoutNumbers(i_dict, CFSTR("COLWIDS"));
    // Pads or cuts to the column count: with 3 columns and 2 stored widths, the third width
    // becomes 0.
    i_widths.resize(i_columns.size(), 0);
    // A layout without directions reads as all ascending, as new columns are.
    i_directions = CP_ReadLayoutNumbers(i_dict, CFSTR("SORTDIR"));
    i_directions.resize(i_columns.size(), 1);
    CFTypeRef sort = i_dict ? CFDictionaryGetValue(i_dict, CFSTR("SORTCOL")) : nullptr;
    SInt64 number = 0;
    if (sort && CFGetTypeID(sort) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(sort), kCFNumberSInt64Type, &number);
    i_sortCol = UInt32(number);
    // A SORTCOL that is present but not a number reads as 0, yet still counts as present, so
    // Commit writes it back.
    i_hasSortColB = sort != nullptr;
}

void CP_ModifyDict::Commit() {
    if (!i_dict) return;
    WriteNumbers(i_dict, CFSTR("COLUMNS"), std::vector<long>(i_columns.begin(), i_columns.end()));
    WriteNumbers(i_dict, CFSTR("COLWIDS"), i_widths);
    WriteNumbers(i_dict, CFSTR("SORTDIR"), i_directions);
    // SORTCOL is written when it is nonzero or the layout had one; a layout that had none and
    // still has sort column 0 stays without it.
    if (i_sortCol || i_hasSortColB) {
        const SInt64 value = i_sortCol;
        CFNumberRef number = CFNumberCreate(kCFNumberSInt64Type, &value);
        CFDictionarySetValue(i_dict, CFSTR("SORTCOL"), number);
        CFRelease(number);
    }
}

void CP_ModifyDict::operator()(UInt32 column) {
    switch (i_mode) {
    case kRemove: {
        auto it = std::find(i_columns.begin(), i_columns.end(), column);
        if (it == i_columns.end()) {
            AssertAlert("indexL != kCFNotFound", __FILE__, __LINE__);
            return;
        }
        // The position is taken before erasing, so the width and direction at that same position
        // go with the column.
        const long at = it - i_columns.begin();
        i_widths.erase(i_widths.begin() + at);
        i_directions.erase(i_directions.begin() + at);
        i_columns.erase(it);
        // A sort column of 0 also moves to the first remaining column, and removing the last
        // column leaves 0.
        if (i_sortCol == column || i_sortCol == 0) {
            i_sortCol = i_columns.empty() ? 0 : i_columns.front();
            if (i_columns.empty()) AssertAlert("index_of(type) != kCFNotFound", __FILE__, __LINE__);
        }
        break;
    }
    case kInsert: {
        // Inserting a column already present changes nothing.
        if (std::find(i_columns.begin(), i_columns.end(), column) != i_columns.end()) return;
        // For example, i_index -2, or 7 with 3 columns, inserts at position 3, the end.
        const size_t at = i_index < 0 || size_t(i_index) > i_columns.size() ? i_columns.size() : size_t(i_index);
        i_columns.insert(i_columns.begin() + long(at), column);
        i_widths.insert(i_widths.begin() + long(at), DefaultWidth(column));
        i_directions.insert(i_directions.begin() + long(at), 1);
        break;
    }
    case kRename: {
        auto to = i_renameMap.find(column);
        if (to == i_renameMap.end()) return;
        // Every occurrence is renamed in place, so widths and directions keep their positions.
        std::replace(i_columns.begin(), i_columns.end(), column, to->second);
        if (i_sortCol == column) i_sortCol = to->second;
        break;
    }
    default:
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        break;
    }
}

void CP_ModifyDict::VerifyLegalSort(const std::vector<unsigned long>& legal) {
    if (i_columns.empty()) return;
    auto isColumn = [&](UInt32 key) {
        return std::find(i_columns.begin(), i_columns.end(), key) != i_columns.end();
    };
    if (isColumn(i_sortCol)) return;
    UInt32 candidate = i_columns.front();
    for (unsigned long key : legal) {
        if (!isColumn(UInt32(key))) continue;
        candidate = UInt32(key);
        break;
    }
    // If no legal key is among the columns, the first column is chosen.
    i_sortCol = candidate;
    i_hasSortColB = true;
}

void CP_ModifyDict_ForEachColumn(CP_ModifyDict& modifier, CP_ModifyDict::Mode mode,
                                 const std::vector<UInt32>& columns) {
    // The mode is restored afterwards so later single calls keep the caller's mode.
    const CP_ModifyDict::Mode saved = modifier.i_mode;
    modifier.i_mode = mode;
    for (UInt32 column : columns) modifier(column);
    modifier.i_mode = saved;
}

std::vector<long> CP_ReadLayoutNumbers(CFDictionaryRef layout, CFStringRef key, bool* present) {
    std::vector<long> out;
    CFTypeRef value = layout ? CFDictionaryGetValue(layout, key) : nullptr;
    const bool isArray = value && CFGetTypeID(value) == CFArrayGetTypeID();
    if (present) *present = isArray;
    if (!isArray) return out;
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        CFTypeRef item = CFArrayGetValueAtIndex(array, i);
        SInt64 number = 0;
        if (item && CFGetTypeID(item) == CFNumberGetTypeID())
            CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberSInt64Type, &number);
        // An entry that is not a number still pushes 0, keeping positions aligned with the other
        // arrays.
        out.push_back(long(number));
    }
    return out;
}
