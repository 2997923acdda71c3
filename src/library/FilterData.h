#pragma once
// One search job over one playlist: what is searched for, where, in which
// order the results come, the items found and the progress row. The search
// text is not taken apart here yet: the job's words are what the caller puts
// in; a copy of a job carries its own columns and no progress row.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFBase.h"
#include "songs/CSortSpec.h"
#include "threads/CPW_ProgData.h"

class CPlayList;
class CPW_TaskRec;

class FilterData {
public:
    FilterData(CPlayList* playlist, const CM_SortSpec& spec, const std::vector<UInt32>& columns,
               const SuperString& text, bool withProgress);
    // Same playlist, order, columns, text, words and progress counts; no
    // progress row and no results.
    FilterData(const FilterData& other);
    FilterData& operator=(const FilterData&) = delete;
    ~FilterData();

    // The result IDs as decimal numbers joined by ",", made from the IDs
    // when none was given.
    const std::string& GetResultIDsText();
    void SetResults(const std::vector<uint64_t>& ids, const std::string& text);

    CPlayList* i_playlistP;
    CM_SortSpec i_sortSpec;
    std::vector<UInt32> i_columns;
    SuperString i_text;
    // Each word's text in UTF-8, as typed (quotes are never doubled: the
    // store binds them).
    std::vector<std::string> i_words;
    // The text's value when it is a plain decimal number, else -1.
    int64_t i_number = -1;
    std::vector<uint64_t> i_resultIDs;
    CPW_ProgData i_progData;
    CPW_TaskRec* i_taskRecP = nullptr;

private:
    std::string i_resultIDsText;
    bool i_resultTextB = false;
};
