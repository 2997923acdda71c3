// The bad-song lists: automatic playlists of songs whose push found a
// problem (a name that could not be conformed, a damaged MP3, zip or ID3
// block), so that the user can find and repair them. A push adds a song on
// failure and takes it off on success; the lists are changed on the main
// thread only, and the browser's status line tells each change.

#include <ctime>
#include <string>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CPostDialog_WarnAgain.h"
#include "songs/CSong.h"
#include "songs/SongNameParts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

constexpr double kWarnInterval = 7200.0;
constexpr unsigned long kNoItem = static_cast<unsigned long>(-2);

struct BadListKind {
    const char* name;
    const char* comment;
    const char* prefKey;
};

const BadListKind kBadLists[] = {
    {nullptr, nullptr, nullptr},
    {"Songs Not Renamed", "a list of songs that did not get renamed during a rename operation",
     "Warn if there is a problem updating meta"},
    {"Possibly Corrupted MP3", "a list of mp3 songs that may be corrupted",
     "Warn if there is a possibly corrupted MP3"},
    {"Corrupted Zip File", "a zip file that is bad", "Warn if there is a possibly corrupted zip"},
    {"Corrupted ID3 Tags", "an MP3 file with bad meta data", "Warn if there is a possibly corrupted ID3"},
};

bool IsKind(int type) {
    return type >= kBadSong_NotRenamed && type <= kBadSong_CorruptedID3;
}

CMutex s_warnMutex;
double s_lastWarning[5] = {0, 0, 0, 0, 0};
double (*s_clock)() = nullptr;

double Now() {
    return s_clock ? s_clock() : double(std::time(nullptr));
}

// The list part of UpdateRenamed, on the main thread.
void ChangeBadList(CSongDatabase* db, unsigned long songID, bool ok, int type) {
    const SuperString name = GetBadPlaylistName(type);
    CPlayList* list = db->GetSourceByName(name.ref(), false);
    if (!list) {
        if (ok) return;
        list = new_CPlayLstP(db, kSourceDB_PLAYLIST, name.utf8_cstr(), static_cast<unsigned long>(-1));
        if (!list) return;
        db->AddPlayList(list);
    }
    const unsigned long pliID = list->GetPLI_ID(songID, true);
    if (!ok && pliID != kNoItem) return;
    Playlist_AddOrDeleteItem(ok, list->GetID(), pliID, songID);
}

class MT_UpdateRenamed : public CMainThreadProc {
public:
    MT_UpdateRenamed(CSongDatabase* db, unsigned long songID, bool ok, int type)
        : CMainThreadProc("UpdateRenamed"), i_dbP(db), i_songID(songID), i_okB(ok), i_type(type) {}
    void operator()() override {
        // The library of the push may have gone with its window.
        if (CSongDatabase::Get() == i_dbP) ChangeBadList(i_dbP, i_songID, i_okB, i_type);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_songID;
    bool i_okB;
    int i_type;
};

class MT_Playlist_AddOrDeleteItem : public CMainThreadProc {
public:
    MT_Playlist_AddOrDeleteItem(bool remove, unsigned long plID, unsigned long pliID, unsigned long songID)
        : CMainThreadProc("Playlist_AddOrDeleteItem"), i_removeB(remove), i_plID(plID), i_pliID(pliID),
          i_songID(songID) {}
    void operator()() override { Playlist_AddOrDeleteItem(i_removeB, i_plID, i_pliID, i_songID); }

private:
    bool i_removeB;
    unsigned long i_plID;
    unsigned long i_pliID;
    unsigned long i_songID;
};

} // namespace

SuperString GetBadPlaylistName(int type) {
    SuperString name("* ");
    if (IsKind(type)) name.append(SSLocalize(kBadLists[type].name, kBadLists[type].comment));
    return name;
}

CPlayList* Playlist_AddOrDeleteItem(bool remove, unsigned long plID, unsigned long pliID,
                                    unsigned long songID) {
    if (IsPreemptiveThread()) {
        (new MT_Playlist_AddOrDeleteItem(remove, plID, pliID, songID))->call(kCMT_Async);
        return nullptr;
    }
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    if (!list) return nullptr;
    // The list's name as the user reads it: its stored form has look-alikes
    // for what a file name cannot hold.
    SuperString listName = list->GetName();
    listName.Recover();
    if (remove) {
        if (pliID == kNoItem) return nullptr;
        list->DeleteItem(pliID);
        if (!list->GetIndItem_Slow(1)) list->DeleteAndTrash();
    } else {
        if (pliID != kNoItem || list->GetPLI_ID(songID, true) != kNoItem) return nullptr;
        list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID, SDB_Index_NONE, false);
    }
    SuperString songName;
    if (CSong* song = db->GetSong_NoIdle(songID)) songName = song->GetName(kCS_Name_Plain);
    SP_VerifyStringExists(kSP_Song, &songName);
    // The four words are the same in every language.
    const std::string status = std::string(remove ? "Removing" : "Adding") + " \u201C" +
                               songName.utf8_cstr() + "\u201D " + (remove ? "from" : "to") + " \u201C" +
                               listName.utf8_cstr() + "\u201D";
    db->LCD_Message(FromUTF8(status));
    return nullptr;
}

void CSong::SetBadSongClock(double (*now)()) {
    s_clock = now;
}

void CSong::UpdateRenamed(bool ok, BadSongPlaylistType type) {
    try {
        if (!IsKind(type)) return;
        if (!ok) {
            bool warn = false;
            {
                ScMutex lock(&s_warnMutex);
                const double now = Now();
                if (now - s_lastWarning[type] > kWarnInterval) {
                    s_lastWarning[type] = now;
                    warn = true;
                }
            }
            const char* prefKey = kBadLists[type].prefKey;
            if (warn && PrefBool(prefKey, true))
                (new CPostDialog_WarnAgain(type, GetBadPlaylistName(type), SuperString(prefKey)))
                    ->call("warn again");
            // A song that failed is not pushed again.
            SetPushing(kMetaPipe_FORCE_DELETE, kPushKey_force_delete);
        }
        CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
        if (!db) return;
        if (IsPreemptiveThread())
            (new MT_UpdateRenamed(db, GetSongID(), ok, type))->call(kCMT_Async);
        else
            ChangeBadList(db, GetSongID(), ok, type);
    } catch (...) {
        // A list that cannot be changed only leaves the song where it was.
    }
}

void CPostDialog_WarnAgain::Show() {
    SuperString text = SSLocalizeWithDefaultValue("bad_song_list_blurb", nullptr, nullptr,
                                                  "Some songs had problems and were put in the playlist %s.",
                                                  "the %s is the playlist's name");
    SuperString list = i_listName;
    list.Enquote(kEnquote_Curly);
    text.Replace("%s", list, false);
    SuperString explanation = SSLocalizeWithDefaultValue(
        "bad_song_list_off", nullptr, nullptr, "This warning can be turned off with the preference %s.",
        "the %s is the preference's name");
    SuperString key = i_prefKey;
    key.Enquote(kEnquote_Curly);
    explanation.Replace("%s", key, false);
    MessageAlert(text.utf8_cstr(), explanation.utf8_cstr());
}

void CSong_ShowWarnDlg() {
    (new CPostDialog_WarnAgain(kBadSong_CorruptedMP3, SuperString("foo"), SuperString()))->call("warn again");
}
