// Playing from the library: an item started, the selection played, steps
// back and forward through the playing list, play/pause and stop, and the
// booking of a song that has been sung. All on the main thread.

#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "display/CMessengerOverlay.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/SDB_Selection.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "stores/CMusicStore.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/Quick3Button.h"
#include "audio/CAudioPlayer.h"

namespace {

// Metadata keys for songs: the name shown in messenger captions, and the times-sung count and
// last-sung date that a booking updates.
const UInt32 kKey_Name = FourCC("name");
const UInt32 kKey_TimesSung = FourCC("tsng");
const UInt32 kKey_Date = FourCC("Date");

// GetAs_Bool is asked only when the key is present. A missing key, or no preferences object at
// all, gives the fallback.
bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// A null song gives empty text, so captions can be built without a check.
SuperString SongName(CSong* song) {
    return song ? song->GetMeta()->GetAsString(kKey_Name) : SuperString();
}

// The application's graphics idle stays off for a scope.
struct ScNoGraphicsIdle {
    // std::exchange saves the old flag and clears it in one step. Without an app the saved value
    // is true and the destructor touches nothing. Because the old value is restored rather than
    // set to true, nested scopes unwind correctly.
    bool i_oldB = gApp ? std::exchange(gApp->i_idleGraphicsB, false) : true;
    ~ScNoGraphicsIdle() {
        if (gApp) gApp->i_idleGraphicsB = i_oldB;
    }
};

// The song's times sung goes up by one and its last-sung date becomes now.
void UpdateTimesSung(CSong* song) {
    // A count of 4 becomes 5. CFDateCreate hands ownership to the caller, so the date is released
    // here once SetValue has been given it.
    CSongMeta* meta = song->GetMeta();
    meta->SetValue(kKey_TimesSung, long(meta->GetAsInteger(kKey_TimesSung) + 1));
    CFDateRef now = CFDateCreate(CFAbsoluteTimeGetCurrent());
    meta->SetValue(kKey_Date, now);
    CFRelease(now);
}

// The refresh of the 'tsng' and 'Date' columns of the shown list's items
// that carry the ID.
class MT_UpdateLastSung : public CMainThreadProc {
public:
    // The ID is a singer ID when the shown list is ordered by singer, and a song ID otherwise (see
    // SongFinishedPlaying). The refresh is posted, so it runs after the booking that queued it.
    explicit MT_UpdateLastSung(unsigned long id) : CMainThreadProc("MT_UpdateLastSung"), i_id(id) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        SDB_Selection* shown = db ? db->GetSelection(true) : nullptr;
        CPlayList* list = shown ? shown->GetPlayList() : nullptr;
        // With no shown list there is nothing to refresh, and the proc ends quietly.
        if (!list) return;
        std::vector<unsigned long> ids;
        // Collects the shown list's item IDs that carry i_id. The selection is then built from
        // them, so UpdateItems touches only those rows.
        list->GetPLI_ID_Vec(i_id, ids, false, false);
        SDB_Selection sel(list);
        for (unsigned long id : ids) sel.Insert(id);
        if (ILibraryUi* ui = CSongDatabase::GetUi()) {
            // The two changed columns are announced before UpdateItems, so the update covers the
            // count and the date.
            ui->AddChangedProperty(kBW_Tracks, kKey_TimesSung);
            ui->AddChangedProperty(kBW_Tracks, kKey_Date);
        }
        db->UpdateItems(sel, 0);
    }

private:
    unsigned long i_id;
};

} // namespace

void CSongDatabase::ShowMessengerText(const SuperString& text) {
    // Does nothing without a messenger or with empty text, so callers may pass an empty caption
    // freely.
    if (i_messengerP && !text.empty()) i_messengerP->print(10, -1, text.utf8_cstr(), 20, 0);
}

// ---------------------------------------------------------------------------
// Starting an item

void CSongDatabase::PlaySong(unsigned long itemID, bool captionFlag, const char* caption) {
    // Playing needs a current playing list; without one the call asserts and returns.
    if (!i_curPlayListP) {
        AssertAlert("i_curPlayListP", __FILE__, __LINE__);
        return;
    }
    // A song still current is stopped before the new item is chosen.
    if (CSong* current = GetCurSong()) {
        Log("WARNING****  A case where the previous song wasn't stopped!");
        StopSong(current, true, false);
    }
    CPlayList* list = i_curPlayListP;
    // An item ID that is not in the list leaves no current item, which the alert below reports.
    list->SetCurPliP(list->GetPLItem(itemID));
    if (!list->GetCurPliP()) {
        MessageAlert(SSLocalize("Stranger than Fiction error: The song you're trying to play is not in the current "
                                "playlist.")
                         .utf8_cstr());
        return;
    }
    // A KJ rotation is rebuilt and marked dirty before its current item is read back below.
    if (list->GetSourceType() == kSourceDB_KJ_ROTATION) {
        Rebuild_Rotation_KJ(true);
        list->SetDirty(true);
    }
    CPlayListItem* item = list->GetCurPliP();
    CSong* song = item ? item->GetSong(true) : nullptr;
    // A missing item or song clears the current song instead of playing.
    if (!item || !song) {
        SetCurSong(nullptr);
        return;
    }
    // A store song is played through its substitute. A null substitute stops here with no current
    // song.
    if (song->Is_In_MusicStore()) {
        CSong* substitute = song->SubstituteSong(true, false);
        if (!substitute) {
            SetCurSong(nullptr);
            return;
        }
        if (substitute != song) {
            // Later changes of the store song's metadata reach the one that
            // plays for it.
            song->i_songDict.SetValue("substitute",
                                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(substitute)));
            // The link runs one way only: the substitute carries no "substitute" key of its own,
            // so links never chain.
            substitute->i_songDict.RemoveValue("substitute");
            song = substitute;
        }
    }
    // A store song shown in a store playlist plays a store sample first. No store beeps and stops;
    // a refused sample stops. A sample that starts carries on to the pre-roll below.
    if (song->Is_In_MusicStore() && item->GetOwningPlaylist() && item->GetOwningPlaylist()->IsMusicStore() &&
        song->Can_Stream() != 3) {
        CMusicStore* store = song->GetMusicStore(true);
        if (!store) {
            SysBeep();
            return;
        }
        if (!store->PlaySample(song)) return;
    }
    // preRolled becomes true only once PreRollAudio has returned 0. A throw after that point, for
    // example from the audience rebuild, then leaves the loaded song's state alone.
    bool preRolled = false;
    try {
        if (IsSongPlaying(song)) StopSong(song, true, true);
        // The load state goes to 1 before the song becomes current, and back to 0 on any failure
        // below.
        song->SetLoadState(1);
        SetCurSong(song);
        // Tempo and key go back to neutral unless the preference keeps them, or the item belongs
        // to a singer whose settings should persist.
        if (!PrefBool("Remember pitch / tempo in all playlists", false) && !item->GetPlSinger(false)) {
            item->SetTempo(1.0f);
            item->SetPitch(0);
        }
        const float tempo = item->GetTempo();
        const short pitch = item->GetPitch();
        song->i_graphicsFile.i_pendingPackets = 0;
        // With captionFlag the given caption is used, and a null caption counts as empty. Without
        // it the text is "Play". So a caption of "Next" gives "Next: " followed by the song name.
        SuperString text = captionFlag ? SuperString(caption ? caption : "") : SSLocalize("Play");
        text.append_cstr(": ").append(SongName(song));
        ShowMessengerText(text);
        // Only an uncaptioned play clicks play/pause; PlayPrevNext clicks its own button before
        // calling here.
        if (!captionFlag) SimulateClick(kBW_PlayPause, true, false);
        const int status = song->PreRollAudio(list->GetID(), itemID, float(pitch), tempo);
        FilterErr(status);
        preRolled = status == 0;
        // The audience rotation is rebuilt after the pre-roll whatever its status.
        if (list->IsRotation(false)) Rebuild_Rotation_Audience(false);
        if (status != 0) song->SetLoadState(0);
    } catch (int) {
        if (!preRolled) song->SetLoadState(0);
    } catch (const std::exception&) {
        if (!preRolled) song->SetLoadState(0);
    }
}

void CSongDatabase::SelectAndPlaySong(unsigned long itemID, bool captionFlag, const char* caption) {
    // The item is always selected, but it plays only when play-on-select is set.
    SelectSong(itemID);
    if (i_playOnSelectB) PlaySong(itemID, captionFlag, caption);
}

void CSongDatabase::PlaySelected(bool captionFlag) {
    if (!i_cur_selP) return;
    // Button 1 is "Deselect", which clears the selection and keeps its playlist. Either answer
    // returns without playing.
    if (i_cur_selP->size() >= 2) {
        const std::vector<Quick3ButtonRec> buttons = {{SSLocalize("Cancel"), 'C', kQuick3_Cancel},
                                                      {SSLocalize("Deselect"), 'D', kQuick3_Default}};
        const int answer = Quick3Button(
            SSLocalize("There are multiple songs selected"),
            SSLocalizeWithDefaultValue("single_select_bug_blurb", nullptr, nullptr,
                                       "You must have exactly one song selected to play.  Somehow, it seems there "
                                       "are 2 or more songs selected.  Would you like to deselect them?  You can "
                                       "then just double click the song you want to play."),
            buttons);
        if (answer == 1) SetSelection(SDB_Selection(i_cur_selP->GetPlayList()));
        return;
    }
    ScNoGraphicsIdle noIdle;
    SDB_Selection sel(*i_cur_selP);
    // The first selected item is wanted; -1 stands for none.
    unsigned long wanted = sel.empty() ? static_cast<unsigned long>(-1) : static_cast<unsigned long>(sel[0]);
    // The playing list is ensured once before switching to the selection's list and again after,
    // so the later code sees a settled list.
    EnsurePlayingPlayList();
    if (sel.GetPlayList() && sel.GetPlayList() != i_curPlayListP) i_curPlayListP = sel.GetPlayList();
    EnsurePlayingPlayList();
    CPlayList* list = i_curPlayListP;
    // Selecting in the audience rotation while the KJ rotation plays maps the choice to the KJ
    // item. No match gives -1.
    if (list && list->GetSourceType() == kSourceDB_KJ_ROTATION && sel.GetPlayList() &&
        sel.GetPlayList()->GetSourceType() == kSourceDB_ROTATION && !sel.empty()) {
        // The audience rotation shows the KJ rotation's items: play the
        // KJ item of the same singer.
        CPlayListItem* audience = sel.GetIndPLItem(0);
        const unsigned long pli = audience ? list->GetPLI_ID(audience->GetItemID(true)) : SDB_kUninitializedID;
        wanted = pli == SDB_kUninitializedID ? static_cast<unsigned long>(-1) : pli;
    }
    if (!list || list->GetSourceType() == kSourceDB_VENUE) return;
    // With no selection, the list's current item is played. Failing that, a forward step runs;
    // with no current item it finds a target only in a KJ rotation.
    if (wanted == static_cast<unsigned long>(-1) && list->GetCurPliP()) wanted = list->GetCurPliP()->GetPLI_ID();
    if (wanted == static_cast<unsigned long>(-1))
        PlayPrevNext(false, SSLocalize("Play").utf8_cstr());
    else
        PlaySong(wanted, captionFlag, nullptr);
}

// ---------------------------------------------------------------------------
// Steps

void* CSongDatabase::PlayPrevNext(bool previous, const char* caption) {
    // Always returns nullptr. Repeat mode 2 replays the current item on a forward step and is also
    // passed to StopSong below.
    const short repeat = GetRepeatSetting();
    Logf("PlayPrevNext called: %s\n", previous ? "Previous" : "Next");
    EnsurePlayingPlayList();
    CPlayList* list = i_curPlayListP;
    if (!list || list->GetSourceType() == kSourceDB_VENUE) return nullptr;
    // An audience rotation is reported as the playing list but is still stepped through.
    if (list->GetSourceType() == kSourceDB_ROTATION)
        AssertAlert("i_curPlayListP->i_sourceType != kSourceDB_ROTATION", __FILE__, __LINE__);
    const SDB_SourceType type = list->GetSourceType();
    {
        // The song-queue lock covers only the reading and possible rewind of the current song; it
        // is released before any other item is chosen.
        ScSongQueueMutex lock(this);
        CSong* current = GetCurSong();
        // A one-item list: a step forward while the song is still being
        // read starts it again. Read and size are the stream's own counts,
        // in the same records; what the ring holds just now is no measure.
        const auto stillRead = [](CSong* song) {
            if (!song->i_audioP) return false;
            const CPW_ProgData progress = song->i_audioP->GetProgData();
            return progress.read < progress.size;
        };
        // Example: a one-song list where a forward step comes while the stream is still being
        // read. SetNotAtStart makes IsCloseToStart false, and the step becomes previous, so the
        // rewind branch below restarts the song.
        if (type != kSourceDB_KJ_ROTATION && type != kSourceDB_SINGER_PL_TONIGHT && list->size() == 1 && current &&
            stillRead(current)) {
            current->SetNotAtStart();
            previous = true;
        }
        // A step back far from the start rewinds the same song and returns without stopping it.
        // Near the start it moves to the previous item instead. A trimmed song cues to its trim;
        // an untrimmed one goes to 0%.
        if (previous && list->GetCurPliP() && current && !current->IsCloseToStart()) {
            if (current->GetTrim(true, true) != 0)
                current->AutoCue();
            else
                current->SetProgress_Percent(0);
            SuperString text;
            text.ssprintf(SSLocalize("Rewind: %s").utf8_cstr(), SongName(current).utf8_cstr());
            ShowMessengerText(text);
            SimulateClick(kBW_Previous, true, false);
            return nullptr;
        }
    }
    CPlayListItem* curItem = list->GetCurPliP();
    // -1 stands for no current item.
    const unsigned long curID = curItem ? curItem->GetPLI_ID() : static_cast<unsigned long>(-1);
    bool hasTarget = true;
    bool kjBack = false;
    unsigned long target = static_cast<unsigned long>(-1);
    // In a KJ rotation, an item with sort index 1 leaves no target, but the song is still stopped
    // below.
    if (type == kSourceDB_KJ_ROTATION && previous) {
        // The first singer of the rotation has nobody before him.
        if (!curItem || curItem->GetIndex_Sort1() == 1) {
            StatusPrintf("%s", SSLocalize("Can't skip back to previous rotation").utf8_cstr());
            hasTarget = false;
        } else {
            kjBack = true;
        }
    }
    if (hasTarget) {
        // Mode 2 makes a forward step target the current item again; a backward step still moves
        // back.
        if (!previous && repeat == 2 && curItem) {
            target = curID;
        } else if (!curItem) {
            // With no current item, only a forward step in a KJ rotation asks the list for a next
            // ID starting from none.
            if (!previous && type == kSourceDB_KJ_ROTATION)
                target = list->GetPrevNextID(static_cast<unsigned long>(-1), false, false);
            else
                hasTarget = false;
        } else {
            target = list->GetPrevNextID(curID, previous, false);
        }
        // A -1 answer from the list means there is no target.
        if (target == static_cast<unsigned long>(-1)) hasTarget = false;
    }
    // A caption keeps the play/pause click; otherwise the Previous or Next button is clicked and
    // named in the text.
    BW_ControlType button = kBW_PlayPause;
    SuperString text;
    if (hasTarget) {
        if (caption) {
            text = caption;
        } else {
            text = SSLocalize(previous ? "Previous" : "Next");
            button = previous ? kBW_Previous : kBW_Next;
        }
        // The previous singer's song is added to his Tonight list unless it is already his first
        // song there. The asserts report inconsistencies without stopping the step.
        if (kjBack) {
            // The previous singer gets his song back at the top of Tonight.
            CPlayListItem* singerItem = list->GetPLItem(target);
            CSinger* singer = singerItem ? singerItem->GetSinger() : nullptr;
            CPlayList* tonight = singer ? singer->GetPlayList(kSingerPL_Tonight) : nullptr;
            if (!singerItem) AssertAlert("singer_pliP", __FILE__, __LINE__);
            if (singerItem && !singer) AssertAlert("singerP", __FILE__, __LINE__);
            if (singer && !tonight) AssertAlert("tonight_plP", __FILE__, __LINE__);
            CSong* song = singerItem ? singerItem->GetSong(true) : nullptr;
            if (song && tonight) {
                if (song->GetSongID() != singerItem->GetSongID(true))
                    AssertAlert("prev_id == singer_pliP->GetSongID(true)", __FILE__, __LINE__);
                CSong* next = singer->GetIndSong(0);
                if (!next || next != song)
                    tonight->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, song->GetSongID(), 1,
                                      false);
            }
        }
    }
    {
        // i_aboutToPlayB is true during StopSong unless the next track is to pause, and is
        // restored afterwards.
        const bool old = std::exchange(i_aboutToPlayB, !i_pauseNextB);
        StopSong(GetCurSong(), true, repeat == 2);
        i_aboutToPlayB = old;
    }
    // The stop runs even without a target. Playing needs a target and a playing list that is still
    // set and is not a venue once StopSong is done.
    if (hasTarget && i_curPlayListP && i_curPlayListP->GetSourceType() != kSourceDB_VENUE) {
        SimulateClick(button, true, false);
        SelectSong(target);
        if (i_playOnSelectB) PlaySong(target, true, text.utf8_cstr());
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Play/pause and stop

void CSongDatabase::PlayPause(bool stop) {
    SuperString text;
    bool stopped = false;
    bool acted = false;
    if (CSong* song = GetCurSong()) {
        acted = true;
        const bool playing = song->IsPlaying();
        // The caption names the action about to happen: a playing song gives "Pause: " followed by
        // its name. A stop has no caption.
        if (!stop) {
            text = SSLocalize(playing ? "Pause" : "Play");
            text.append_cstr(": ").append(SongName(song));
        }
        // A stop click that comes first stops the song itself; then there
        // is nothing left to stop here.
        SimulateClick(stop ? kBW_Stop : kBW_PlayPause, true, true);
        bool stopNow = stop;
        if (!stop) {
            try {
                // Without an audio player only the paused flag changes. A thrown 0 is not treated
                // as a failure; any other int, or a std::exception, stops the song.
                if (CAudioPlayer* player = song->i_audioPlayerP) player->PlayPause(playing ? kCAP_Pause : kCAP_Play);
                song->SetPaused(playing);
            } catch (int err) {
                stopNow = err != 0;
            } catch (const std::exception&) {
                stopNow = true;
            }
        }
        if (stopNow) {
            stopped = true;
            // Stops only if the song is still current after the click, and then clears the playing
            // list.
            if (CSong* current = GetCurSong(); current == song) {
                song->ZoomOnPlayPause(kCAP_Stop);
                StopSong(song, false, false);
                i_curPlayListP = nullptr;
            }
        }
    } else if (!stop) {
        acted = true;
        // With nothing current, play/pause plays the selection; clearing the list lets
        // PlaySelected take the selection's list.
        i_curPlayListP = nullptr;
        PlaySelected(false);
    }
    // Empty text, as on a stop, prints nothing.
    ShowMessengerText(text);
    RefreshCurSongIndicator();
    // Pause-next is cleared by a play or pause, but a stop keeps it.
    if (acted && !stopped) i_pauseNextB = false;
}

bool CSongDatabase::SetPauseNextTrack(bool force) {
    // Never clears the flag; it returns its resulting value.
    if (force || PrefBool("Pause between tracks", false)) {
        i_pauseNextB = true;
        return true;
    }
    return i_pauseNextB;
}

short CSongDatabase::GetRepeatSetting() {
    // 0, no repeat, when no list is playing.
    return i_curPlayListP ? i_curPlayListP->GetRepeatSetting() : 0;
}

bool CSongDatabase::IsRepeatAvailable() {
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    // The lists that never repeat offer no repeat button.
    return list && !list->IsRotation(true) && !list->IsSingerList() && !list->IsMusicStoreList();
}

bool CSongDatabase::IsCurItemFromSinger() {
    CPlayListItem* item = GetCurPlayingItem();
    return item && item->GetPlSinger(false);
}

// ---------------------------------------------------------------------------
// Booking a sung song

bool CSongDatabase::SongFinishedPlaying(CPlayListItem* item) {
    // An item passed in is booked at once. The current item is booked only near its end, or with
    // the Option key held.
    const bool given = item != nullptr;
    CPlayList* list;
    CSong* song;
    if (item) {
        list = item->GetOwningPlaylist(true);
        song = item->GetSong(true);
    } else {
        list = GetPlayingPlayList(true);
        item = list ? list->GetCurPliP() : nullptr;
        song = GetCurSong();
    }
    // Nothing to book returns false.
    if (!song || !item) {
        Log("cur song has no pliP");
        Log("Going to next song");
        return false;
    }
    // An item whose song is not the one found is not booked.
    if (item->GetSong(true) != song) return false;

    CSinger* singer = nullptr;
    // Singer choice: a manual rotation uses the song's singer ID. Otherwise, a list or the manual
    // flag takes the singer item's singer, or the singer of a list that is not a source list. With
    // neither, the song's singer ID is used.
    if (i_manualRotationB && list && list->GetSourceType() == kSourceDB_MANUAL_ROTATION) {
        singer = GetSinger(item->GetSongSingerID());
    } else if (list || i_manualRotationB) {
        if (item->GetPLIType() == SDB_kPLItem_SINGER)
            singer = item->GetSinger();
        else if (list && !list->IsSourcePlayList())
            singer = list->GetSinger();
    } else {
        singer = GetSinger(item->GetSongSingerID());
    }
    bool countSong = true;
    if (singer) {
        // Hours since the singer last sang this song. No date gives 1.0, so the song counts. Sung
        // 20 minutes ago gives about 0.33, which is not over 0.5, so the song's own count stays.
        double hours = 1.0;
        if (CFDateRef last = singer->CopyDate(song->GetSongID())) {
            hours = (CFAbsoluteTimeGetCurrent() - CFDateGetAbsoluteTime(last)) / 3600.0;
            CFRelease(last);
        }
        countSong = hours > 0.5;
    }
    if (!given && !song->IsCloseToEnd() && !check_key_down(kKeyMask_Option)) {
        Log("Going to next song");
        return false;
    }
    if (singer) {
        Logf("Updating times sung for singer: %s\n", singer->GetName().utf8_cstr());
        // His counts rise at every booking; the half hour only guards the
        // song's own count.
        singer->SongFinished(song->GetSongID(), true);
    }
    if (countSong) {
        Logf("Updating times sung for song: %s\n", song->GetLogStr().utf8_cstr());
        UpdateTimesSung(song);
    }
    if (i_cur_selP) {
        CPlayList* shown = i_cur_selP->GetPlayList();
        const SDB_SourceType type = shown ? shown->GetSourceType() : kSourceDB_NONE;
        // Lists shown by singer are refreshed by singer ID. Without a singer no refresh is queued,
        // but the booking still succeeds.
        const bool bySinger = type == kSourceDB_ROTATION || type == kSourceDB_KJ_ROTATION || type == kSourceDB_VENUE;
        if (bySinger && !singer) {
            Log("Going to next song");
            return true;
        }
        const unsigned long id = bySinger ? singer->GetSingerID() : song->GetSongID();
        // An uninitialized ID queues no refresh.
        if (id != SDB_kUninitializedID) (new MT_UpdateLastSung(id))->call(kCMT_Post);
    }
    Log("Going to next song");
    return true;
}
