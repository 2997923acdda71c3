/*
 * Runs one search job over a playlist. The constructor parses the text into tokens or a single
 * number, and that result decides which columns are kept; it can also open a progress task row.
 * The search then calls operator() once per item as a remove predicate: it counts progress, throws
 * to stop, and tests each kept column against every token. The results are IDs, plus their
 * comma-joined text, which is built on first request.
 */
#include "library/FilterData.h"

#include <algorithm>

#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CPlaylistSummary.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"

namespace {

constexpr int kErrAborted = -27;

// Bool and integer columns are the only ones a number search looks in, and the ones a text search
// skips.
bool IsNumericType(CData::ValType type) {
    return type == CData::ValType_BOOL || type == CData::ValType_INTEGER;
}

} // namespace

FilterData::FilterData(CPlayList* playlist, const CM_SortSpec& spec, std::vector<UInt32>& columns,
                       const SuperString& text, bool withProgress)
    : i_playlistP(playlist), i_columns(columns), i_text(text), i_sortSpec(spec) {
    // Parsing must come first: NarrowColumns reads i_number to choose which columns fit.
    Parse(reinterpret_cast<const char*>(text.utf8().c_str()));
    NarrowColumns();
    // The progress total is one step per item, or 0 without a playlist.
    i_progData.set_size(playlist ? playlist->size() : 0);
    if (withProgress && gApp) {
        SuperString title = SSLocalize("Searching “%s” for “%s”…");
        const SuperString name = playlist ? playlist->GetName() : SuperString();
        title.ssprintf(nullptr, name.utf8_cstr(), text.utf8_cstr());
        i_taskRecP = gApp->NewTask(title.ref(), SuperString().ref());
        if (i_taskRecP) i_taskRecP->MT_UpdateData(&i_progData, true);
    }
}

// i_ownColumns is declared before i_columns, so it is filled before the reference binds to it.
// i_taskRecP stays null, so the copy shows no progress and deletes no row.
FilterData::FilterData(const FilterData& other)
    : i_playlistP(other.i_playlistP),
      i_tokens(other.i_tokens),
      i_number(other.i_number),
      i_progData(other.i_progData),
      i_ownColumns(other.i_columns),
      i_columns(i_ownColumns),
      i_text(other.i_text),
      i_sortSpec(other.i_sortSpec) {}

FilterData::~FilterData() {
    if (i_taskRecP) i_taskRecP->Delete();
}

// ---------------------------------------------------------------------------
// Taking the text apart

void FilterData::Parse(const std::string& text) {
    // Empty text leaves no tokens and i_number at -1; with no tokens, all_of in operator() holds,
    // so every item matches.
    if (text.empty()) return;
    bool newTokenPending = true;
    bool notANumber = false;
    // A lone comma is searched for; anywhere else it separates.
    const bool commaSeparates = text != ",";
    bool inQuotes = false;
    char previous = 0;
    int64_t number = 0;
    size_t digits = 0;

    auto append = [&](char c) {
        if (newTokenPending) {
            i_tokens.emplace_back();
            newTokenPending = false;
        }
        i_tokens.back().i_utf8 += c;
        previous = c;
    };

    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            // A quote right after another quote is kept as a character: a""b gives the single
            // token a"b, and the quoting toggles back off.
            if (previous != '"') {
                // The quote only opens or closes.
                previous = c;
                continue;
            }
            // Two in a row stand for one quote character.
            notANumber = true;
            append(c);
            continue;
        }
        if (inQuotes) {
            notANumber = true;
            append(c);
            continue;
        }
        // Any separator makes the search text, so "12 34" is two text tokens and not a number.
        if (c == ' ' || (c == ',' && commaSeparates)) {
            newTokenPending = true;
            notANumber = true;
            previous = c;
            continue;
        }
        // Only unquoted digits build the number: "2024" gives 2024. A 19th digit turns the search
        // into text, because 18 digits always fit in int64_t.
        if (c < '0' || c > '9') {
            notANumber = true;
        } else if (++digits > kMaxNumberDigits) {
            notANumber = true;
        } else {
            number = number * 10 + (c - '0');
        }
        append(c);
    }
    i_number = notANumber ? -1 : number;
}

void FilterData::NarrowColumns() {
    const bool numberSearch = IsNumberSearch();
    // remove_if keeps the surviving columns in their order.
    auto unfit = [numberSearch](UInt32 key) {
        const CData::ValType type = CData::GetTraits(key)->GetType();
        if (numberSearch) return !IsNumericType(type);
        return IsNumericType(type) || type == CData::ValType_DICT || type == CData::ValType_DATA;
    };
    i_columns.erase(std::remove_if(i_columns.begin(), i_columns.end(), unfit), i_columns.end());
}

const SuperString& FilterData::Prepare(FilterToken& token) {
    if (!token.i_preparedB) {
        std::string text = token.i_utf8;
        // The "=" prefix counts only with a single token: "=abc" is an exact match of "abc", while
        // in "=abc def" the "=" is searched for literally.
        if (i_tokens.size() == 1 && !text.empty() && text[0] == '=') {
            text.erase(0, 1);
            token.i_exactB = true;
        }
        SuperString prepared;
        prepared.append_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        token.i_text = prepared;
        token.i_preparedB = true;
    }
    return token.i_text;
}

// ---------------------------------------------------------------------------
// Matching one item

bool FilterData::operator()(uint64_t pliID) {
    // Each item tested is one progress step. A nonzero status from the task row, or shutdown, is
    // thrown as an int and ends the caller's pass.
    if (i_taskRecP) {
        i_progData.inc_written(1);
        const int pushed = i_taskRecP->MT_UpdateData(&i_progData, false);
        const int status = gApp && gApp->IsShutdown() ? kErrAborted : pushed;
        if (status != 0) {
            Log("Exception due to aborting search");
            throw status;
        }
    }
    // The search holds its list: going, it is waited for.
    if (i_playlistP && i_playlistP->IsGoing()) throw kPlayList_Gone;
    // Once a token matches in one column, later columns do not test it again.
    for (FilterToken& token : i_tokens) token.i_matchedB = false;

    CPlayListItem* item = i_playlistP ? i_playlistP->GetPLItem(pliID) : nullptr;
    const bool numberSearch = IsNumberSearch();
    for (UInt32 key : i_columns) {
        bool haveNumber = false;
        int64_t number = 0;
        if (key == SDB_Key_PLI) {
            // The PLI column compares the item's visual row; -1 means there is no row, and the
            // column is skipped.
            const long row = i_playlistP ? i_playlistP->AdjustVisualIndex(key, long(pliID)) : -1;
            if (row == -1) continue;
            haveNumber = true;
            number = row;
        } else {
            CData* value = item && item->GetMeta() ? item->GetMeta()->CopyData(key, CMeta::kRead_IfCalc) : nullptr;
            CDataTraits* traits = CData::GetTraits(key);
            if (!value) {
                // A missing bool value counts as 0, so a number search for 0 also matches unset
                // flags; other missing values are skipped.
                if (traits->GetType() != CData::ValType_BOOL) continue;
                haveNumber = true;
            } else if (auto* flag = dynamic_cast<CData_Bool*>(value)) {
                haveNumber = true;
                number = flag->Get();
            } else if (auto* integer = dynamic_cast<CData_Integer*>(value)) {
                haveNumber = true;
                number = integer->Get();
            } else if (!numberSearch) {
                SuperString text = value->GetCachedStr();
                if (traits->HasFlag(kTrait_InFileName)) text.Recover();
                for (FilterToken& token : i_tokens) {
                    if (token.i_matchedB) continue;
                    const SuperString& find = Prepare(token);
                    token.i_matchedB = token.i_exactB ? CFStringEqual(text.ref(), find.ref(), false)
                                                      : CFStringContains(text.ref(), find.ref(), false);
                }
            }
            // The value copied by CopyData is released whatever its type.
            if (value) value->Release();
        }
        // A number search has exactly one token, so a match in any numeric column satisfies it:
        // "5" matches rating 5 or row 5.
        if (numberSearch && haveNumber && number == i_number && !i_tokens.empty() && !i_tokens[0].i_matchedB)
            i_tokens[0].i_matchedB = true;
    }

    const bool match =
        std::all_of(i_tokens.begin(), i_tokens.end(), [](const FilterToken& token) { return token.i_matchedB; });
    // The result is inverted because the caller removes the items for which this returns true.
    if (!match) return true;
    if (item) item->Summary_Add(i_summaryP);
    return false;
}

// ---------------------------------------------------------------------------
// Results

const std::string& FilterData::GetResultIDsText() {
    // The text is cached. For example, the IDs {7, 42} give "7,42".
    if (!i_resultTextB) {
        i_resultIDsText.clear();
        for (uint64_t id : i_resultIDs) {
            if (!i_resultIDsText.empty()) i_resultIDsText += ',';
            i_resultIDsText += std::to_string(id);
        }
        i_resultTextB = true;
    }
    return i_resultIDsText;
}

void FilterData::SetResults(const std::vector<uint64_t>& ids, const std::string& text) {
    i_resultIDs = ids;
    i_resultIDsText = text;
    // Empty text means the next GetResultIDsText call builds the text from the IDs.
    i_resultTextB = !text.empty();
}
