/*
 * Keeps a playlist's footer: item count, byte size, total duration and the clock time playback
 * would end. A pass runs PLS_Start to zero the totals, adds songs or blocks, or the SQL store's
 * totals through PLS_Update, then PLS_End turns the totals into the texts. PLS_StoreFullList keeps
 * the whole list's totals so that PLS_RestoreFullList can bring them back. The playlist owns one
 * summary. Copies take the full totals only from that one, and only it refreshes the info control.
 * Its end on a preemptive thread is posted to the main thread by list ID.
 */
#include "playlists/CPlaylistSummary.h"

#include <cstdio>

#include "foundation/CDHMSF.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "storage/SVDatabase.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// The pass's trace lines, off as they have always been.
constexpr bool kTrace = false;

// Without preferences, sizes are not counted.
bool CalcFileSizes() {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetCalcFileSizes();
}

// The end of a pass of a playlist's own summary, carried to the main
// thread; a list deleted meanwhile is skipped.
class CT_SummaryEnd : public CMainThreadProc {
public:
    // Posted by PLS_End and runs PLS_End again on the main thread, for the list found by ID.
    CT_SummaryEnd(unsigned long plID, unsigned long count)
        : CMainThreadProc("summary end", false), i_plID(plID), i_count(count) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        if (CPlayList* list = db ? db->GetPlayList(i_plID) : nullptr) list->GetSummary().PLS_End(i_count);
    }

private:
    unsigned long i_plID;
    unsigned long i_count;
};

} // namespace

// When the list is building its own summary, GetSummary already returns this object, so copying is
// skipped.
CPlaylistSummary::CPlaylistSummary(CPlayList& pl) : i_plP(&pl), i_rotationOrder(&pl) {
    // While the playlist builds its own summary this is that summary.
    if (&pl.GetSummary() != this) CopyFrom(pl.GetSummary());
}

CPlaylistSummary::CPlaylistSummary(const CPlaylistSummary& other)
    : i_plP(other.i_plP), i_fullDuration(other.i_fullDuration), i_fullSize(other.i_fullSize),
      i_rotationOrder(other.i_plP) {
    CopyFrom(other);
}

CPlaylistSummary& CPlaylistSummary::operator=(const CPlaylistSummary& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// The full totals come only from the playlist's own summary. i_plP is never changed by a copy.
void CPlaylistSummary::CopyFrom(const CPlaylistSummary& other) {
    if (other.IsFromPlaylist()) {
        i_fullDuration = other.i_fullDuration;
        i_fullSize = other.i_fullSize;
    }
    i_duration = other.i_duration;
    i_size = other.i_size;
    i_summaryText = other.i_summaryText;
    i_timeText = other.i_timeText;
    i_rotationOrder = other.i_rotationOrder;
    i_currentPos = other.i_currentPos;
    i_count = other.i_count;
}

bool CPlaylistSummary::IsFromPlaylist() const {
    return i_plP && &i_plP->GetSummary() == this;
}

// ---------------------------------------------------------------------------
// A pass

void CPlaylistSummary::PLS_Start() {
    if (kTrace) Log("--- Summary START");
    i_duration = 0;
    i_size = 0;
    // Only rotations take the sort-index order. The current item's position is its index in that
    // order; PLS_End clears the order after each pass.
    if (i_plP->IsRotation(true)) i_rotationOrder = i_plP->GetSortedList(CM_Key_SORT_INDEX, false);
    CPlayListItem* current = i_plP->GetCurPliP();
    i_currentPos = current ? long(i_rotationOrder.IndexOf(current->GetPLI_ID())) : 0;
}

void CPlaylistSummary::PLS_AddSummarySong(CSong* song, bool countDuration) {
    if (!song) return;
    if (kTrace) Logf("--- summary add <%s>, %s\n", song->GetName().utf8_cstr(), countDuration ? "adding" : "skipping");
    // The duration call gets 1 when a SQL store exists, else 0.
    if (countDuration) i_duration += song->GetDuration(SVDatabase::Exists() ? 1 : 0);
    // Sizes count only when the preference is on, and never for music-store lists.
    if (CalcFileSizes() && !i_plP->IsMusicStore(false)) i_size += song->GetSize(false);
}

void CPlaylistSummary::PLS_SummarizeBlock(const std::vector<SummaryBlock>& blocks, bool withSizes) {
    for (const SummaryBlock& block : blocks) {
        i_duration += CSong::GetDuration(block.i_start, block.i_end, block.i_duration, 1);
        // Blocks with a size of zero or less add no bytes.
        if (withSizes && block.i_size > 0) i_size += UInt64(block.i_size);
    }
}

void CPlaylistSummary::PLS_Update() {
    // Lists that are neither song lists nor rotations keep their summary.
    if (!i_plP->IsSongList() && !i_plP->IsRotation(true)) return;
    PLS_Start();
    unsigned long count;
    SVDatabase* sql = SVDatabase::Get();
    // Rotations, singer lists, or the lack of a SQL store mean walking the items, and the count is
    // the list's size. Otherwise the store supplies duration, size and count.
    if (!sql || i_plP->IsRotation(true) || i_plP->GetSourceType() == kSourceDB_SINGER) {
        i_plP->ForEachPLItem(SDB_ForEachType_RESTORE_CUR, nullptr, false);
        count = static_cast<unsigned long>(i_plP->size());
    } else {
        // Added up by the store: a load sums every list, the library's
        // 100,000 rows among them.
        SummaryTotals totals;
        sql->GetSummaryTotals(i_plP->GetID(), totals);
        i_duration += totals.duration;
        if (CalcFileSizes()) i_size += totals.size;
        count = totals.count;
    }
    PLS_End(count);
    // Stored after PLS_End so that a later restore brings back these whole-list totals.
    PLS_StoreFullList();
}

void CPlaylistSummary::PLS_End(unsigned long count) {
    const bool own = IsFromPlaylist();
    // The playlist's own summary, ended off the main thread, re-posts itself with the count and
    // formats nothing here.
    if (own && IsPreemptiveThread()) {
        (new CT_SummaryEnd(i_plP->GetID(), count))->call(kCMT_Async);
        return;
    }
    CDHMSF length;
    length.Set(i_duration);
    char buffer[kTimeCodeBufferSize];
    const SuperString durationText(CopyMSFToC(length, buffer, 1));
    const SuperString endText = PLS_GetString_EndTime();

    const char* label = "Songs";
    if (i_plP->IsSingerList())
        label = "Singers";
    else if (i_plP->IsMusicStoreList())
        label = "Music Stores";
    const SuperString labelText = SSLocalize(label);
    const SuperString sizeText = i_size != 0 ? FormatBytes(i_size) : SuperString();
    i_rotationOrder.clear();
    i_count = count;

    // Texts read "count label[, size][, duration - end time]". With no duration or size this is
    // just, for example, "3 Singers".
    i_timeText = i_duration != 0 ? durationText + SuperString(" - ") + endText : SuperString();
    std::string summary = std::to_string(count) + " " + labelText.std_str();
    if (!sizeText.empty()) summary += ", " + sizeText.std_str();
    if (i_duration != 0) summary += ", " + i_timeText.std_str();
    i_summaryText = SuperString(QString::fromStdString(summary));
    if (kTrace) Log("--- Summary END");

    // Only the playlist's own summary of the selected list refreshes the info control.
    if (own) {
        ILibraryUi* ui = CSongDatabase::GetUi();
        if (ui && ui->HasBrowserWindow() && i_plP->IsSelected()) ui->RefreshControl(kBW_Info);
    }
}

void CPlaylistSummary::PLS_StoreFullList() {
    i_fullDuration = i_duration;
    i_fullSize = i_size;
}

void CPlaylistSummary::PLS_RestoreFullList() {
    i_duration = i_fullDuration;
    i_size = i_fullSize;
    // The count is the item vector's size, not the count the stored totals came from.
    PLS_End(static_cast<unsigned long>(i_plP->GetItemVec().size()));
}

// ---------------------------------------------------------------------------
// Texts

SuperString CPlaylistSummary::PLS_GetString_EndTime() const {
    // The end time is now plus the duration rebuilt from its parts: 1 h 30 m gives now + 5400 s.
    CDHMSF length;
    length.Set(i_duration);
    const double seconds =
        double(length.days) * 86400 + double(length.hours) * 3600 + double(length.minutes) * 60 + length.seconds;
    SuperString text;
    text.Set(CFAbsoluteTimeGetCurrent() + seconds, kSS_Time_UserHour);
    return text;
}

SuperString CPlaylistSummary::PLS_GetString() const {
    // A selection prefixes "n / ", for example "2 / 12 Songs".
    const size_t selected = i_plP->GetSelection().size();
    const std::string prefix = selected == 0 ? std::string() : std::to_string(selected) + " / ";
    return SuperString(QString::fromStdString(prefix)) + i_summaryText;
}
