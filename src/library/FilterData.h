#pragma once
// One search job over one playlist: the search text taken apart into tokens
// (or a single number), the columns to look in, the order the results come
// in, the items found and the progress row.
//
// Tokens keep the text exactly as typed: quotes and apostrophes are never
// doubled, since the SQL store binds every value it sends. A copy of a job
// carries its own columns and no progress row.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFBase.h"
#include "songs/CSortSpec.h"
#include "threads/CPW_ProgData.h"

class CPlayList;
class CPlaylistSummary;
class CPW_TaskRec;

// One word of a search (or a quoted phrase).
struct FilterToken {
    // As typed, in UTF-8.
    std::string i_utf8;
    // i_text holds the token's text (made once per search, on first use).
    bool i_preparedB = false;
    SuperString i_text;
    // Reset for every item tested.
    bool i_matchedB = false;
    // The term was "=" and a text: only equal values match.
    bool i_exactB = false;
};

class FilterData {
public:
    // Takes the text apart and narrows columns in place to those a text (or
    // number) search can look in. With progress a task row shows the search.
    FilterData(CPlayList* playlist, const CM_SortSpec& spec, std::vector<UInt32>& columns,
               const SuperString& text, bool withProgress);
    // Same playlist, order, columns (a copy of its own), text, tokens and
    // progress counts; no progress row and no results.
    FilterData(const FilterData& other);
    FilterData& operator=(const FilterData&) = delete;
    // Removes the task row.
    ~FilterData();

    // The remove predicate of a search: true when the item does not match.
    // A match is added to the summary (when one is given, else to its
    // playlist's). Throws the task's status when the user stopped it, -27
    // while the application quits, kPlayList_Gone when the list is being
    // deleted.
    bool operator()(uint64_t pliID);

    // Longer runs of digits than this are text: the value would not fit.
    static constexpr size_t kMaxNumberDigits = 18;

    // The result IDs as decimal numbers joined by ",", made from the IDs
    // when none was given.
    const std::string& GetResultIDsText();
    void SetResults(const std::vector<uint64_t>& ids, const std::string& text);
    bool IsNumberSearch() const { return i_number != -1; }

    CPlayList* i_playlistP;
    std::vector<FilterToken> i_tokens;
    // The text's value when it is a plain decimal number, else -1.
    int64_t i_number = -1;
    CPW_ProgData i_progData;
    CPW_TaskRec* i_taskRecP = nullptr;

private:
    // A copy's own columns; the original narrows the caller's.
    std::vector<UInt32> i_ownColumns;

public:
    std::vector<UInt32>& i_columns;
    SuperString i_text;
    CM_SortSpec i_sortSpec;
    std::vector<uint64_t> i_resultIDs;
    // Where matches are added up; null: the item's own playlist summary.
    CPlaylistSummary* i_summaryP = nullptr;

private:
    void Parse(const std::string& text);
    void NarrowColumns();
    // The token's text, prepared on first use; the only token beginning
    // with "=" is an exact one.
    const SuperString& Prepare(FilterToken& token);

    std::string i_resultIDsText;
    bool i_resultTextB = false;
};
