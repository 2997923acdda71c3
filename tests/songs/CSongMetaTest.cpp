// A song's metadata over the library's SQL song store: where its values live
// (read back with the sqlite3 tool), the writes that store nothing, the
// values it derives, and what a change sets off: the list refresh, the dirty
// mark of the library or of a store list, and the push to the song's files.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "files/CSafeSave.h"
#include "foundation/FourCharCodes.h"
#include "foundation/ScCFTypeRef.h"
#include "library/LibraryTestSupport.h"
#include "producer/CEditor.h"
#include "songs/CSongMeta.h"
#include "songs/CUpdateItems.h"
#include "songs/SongMetaHooks.h"
#include "songs/SongTestLibrary.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"

namespace {

// The application's loading flag, as the test sets it.
class MetaApp : public CAppState {
public:
    // Answers with a flag the tests set, so a SetValue can run as if the application were starting
    // up.
    bool IsInitializing() const override { return i_initializingB; }
    bool i_initializingB = false;
};

// Installs an application environment built on MetaApp, which App() returns.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new AppTestEnv<MetaApp>);

MetaApp* App() {
    return AppTestEnv<MetaApp>::Get();
}

// The changes the metadata reported, with whether a value came along.
class ReportingMeta : public CSongMeta {
public:
    using CSongMeta::CSongMeta;
    // Records the key and whether a value came with it (null stands for a deletion), then lets the
    // base class handle the change as usual.
    void CB_ValueSet(UInt32 key, CData* value) override {
        i_reports.emplace_back(key, value != nullptr);
        CSongMeta::CB_ValueSet(key, value);
    }
    std::vector<std::pair<UInt32, bool>> i_reports;
};

// A library song with a row of its own whose bit rate the test sets and
// whose pushes (the kinds the library was asked to schedule) are noted.
class MetaSong : public CSong {
public:
    // Replaces the metadata that CSong made with a ReportingMeta. soID is set first with callbacks
    // suppressed, so nothing is reported for it. The new object is installed before the old one is
    // deleted under ScNoSql, so the deletion runs no SQL against the song's row.
    explicit MetaSong(CSongDatabase* db) : CSong(db, static_cast<unsigned long>(-1), kBoolValue_False) {
        auto* reporting = new ReportingMeta(this);
        {
            // ScMetaFlag sets i_suppressCBB to true for this block only.
            ScMetaFlag quiet(reporting->i_suppressCBB, true);
            reporting->SetValue(FourCC("soID"), long(GetSongID()));
        }
        CSongMeta* made = i_metaP;
        i_metaP = reporting;
        // Its row stays: it is this song's.
        ScNoSql keepRow;
        delete made;
    }
    // The value the bit-rate rows derive "bRat" from, such as 128000 giving "128 kbps".
    long GetBitRate() override { return i_bitRate; }
    // Notes the push type and returns success without touching any file; tests compare the noted
    // types.
    int PushMetaData(MetaPipeType type, bool, bool) override {
        i_pushes.push_back(type);
        return 0;
    }
    ReportingMeta* Reports() { return static_cast<ReportingMeta*>(i_metaP); }

    long i_bitRate = 0;
    std::vector<int> i_pushes;
};

// Opens the SQL store before making the library, then adds a library playlist so songs have
// somewhere to belong.
class SongMeta : public StoreTestHome {
protected:
    void SetUp() override {
        StoreTestHome::SetUp();
        OpenStore();
        i_dbP = std::make_unique<RecordingLibrary>();
        i_library = new_CPlayLstP(i_dbP.get(), kSourceDB_LIBRARY, nullptr, 1);
        i_dbP->AddPlayList(i_library);
        // The hooks are saved so a test can replace them, as DerivedValues does, and TearDown can
        // restore them.
        i_savedHooks = SongMetaHooks();
    }
    // Restores the hooks and the loading flag, then pumps briefly so queued work runs while the
    // lists and songs still exist. Lists go before songs, and songs before the database.
    void TearDown() override {
        SongMetaHooks() = i_savedHooks;
        App()->i_initializingB = false;
        PumpFor(0.01);
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
        delete_CPlayLstP(i_library);
        DisposeSongs(*i_dbP);
        i_dbP.reset();
        StoreTestHome::TearDown();
    }
    // The song is added under its own ID. Its reports and the library's reasons are then cleared,
    // so a test sees only the changes it makes itself.
    MetaSong* NewSong() {
        auto* song = new MetaSong(i_dbP.get());
        i_dbP->AddSong(song, song->GetSongID());
        song->Reports()->i_reports.clear();
        i_dbP->i_reasons.clear();
        return song;
    }
    CPlayList* NewList(SDB_SourceType type) {
        CPlayList* list = new_CPlayLstP(i_dbP.get(), type, "List", static_cast<unsigned long>(-1));
        i_dbP->AddPlayList(list);
        i_lists.push_back(list);
        return list;
    }
    // Reads the song's row with the sqlite3 tool. Several columns come back joined by '|', as in
    // "Crazy|Patsy Cline|1.25|80", and a NULL comes back empty.
    std::string Column(CSong* song, const char* columns) {
        return Sqlite("SELECT " + std::string(columns) + " FROM song WHERE soID = " +
                      std::to_string(song->GetSongID()));
    }
    static CMeta* Meta(CSong* song) { return song->GetMeta(); }
    // The changed key's own marks: a push it schedules also records its
    // pending state ('mPip'), which is saved with the library.
    size_t MetaReasons() {
        size_t n = 0;
        for (const std::string& reason : i_dbP->i_reasons)
            n += reason.rfind("Meta value <", 0) == 0 && reason.rfind("Meta value <Push / Pull>", 0) != 0;
        return n;
    }

    std::unique_ptr<RecordingLibrary> i_dbP;
    CPlayList* i_library = nullptr;
    std::vector<CPlayList*> i_lists;
    CSongMetaHooks i_savedHooks;
};

// Only the ID stays in the in-memory map (size 1); name, artist, tempo and rating are read back
// from the row.
TEST_F(SongMeta, ALibrarySongKeepsItsIDAloneAndEveryOtherValueInItsRow) {
    MetaSong* song = NewSong();
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("name"), "Crazy"));
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("arts"), "Patsy Cline"));
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("TMPO"), 1.25));
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("rtng"), 80L));
    EXPECT_EQ(Meta(song)->size(), 1u);
    EXPECT_EQ(Column(song, "name, arts, TMPO, rtng"), "Crazy|Patsy Cline|1.25|80");
    EXPECT_EQ(song->GetName(kCS_Name_Plain).std_str(), "Crazy");
    EXPECT_FLOAT_EQ(song->GetTempo(), 1.25f);

    // The default deletes the column and is reported without a value.
    song->Reports()->i_reports.clear();
    // 1.0 is the tempo's default, so setting it clears the column rather than storing 1.
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("TMPO"), 1.0));
    EXPECT_EQ(Column(song, "TMPO IS NULL"), "1");
    EXPECT_EQ(song->Reports()->i_reports, (std::vector<std::pair<UInt32, bool>>{{FourCC("TMPO"), false}}));
    EXPECT_FLOAT_EQ(song->GetTempo(), 1.0f);
    // A text cleared with "-" too.
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("arts"), "-"));
    EXPECT_EQ(Column(song, "arts IS NULL"), "1");
    EXPECT_FALSE(Meta(song)->ContainsKey(FourCC("arts")));
}

// Every row must return false, leave the row as "Crazy|7|1961" and report nothing.
TEST_F(SongMeta, WritesThatStoreNothing) {
    MetaSong* song = NewSong();
    Meta(song)->SetValue(FourCC("name"), "Crazy");
    Meta(song)->SetValue(FourCC("trak"), 7L);
    Meta(song)->SetValue(FourCC("cryr"), 1961L);
    const struct {
        const char* what;
        std::function<bool()> set;
    } rows[] = {
        {"empty text", [&] { return Meta(song)->SetValue(FourCC("name"), ""); }},
        {"track -1", [&] { return Meta(song)->SetValue(FourCC("trak"), -1L); }},
        {"track -1 from a record", [&] {
             // SetTrack returns nothing, so the lambda returns false itself; only the unchanged
             // column and the missing report test this row.
             song->SetTrack(0xFFFFFFFFu);
             return false;
         }},
        {"the track it has", [&] { return Meta(song)->SetValue(FourCC("trak"), 7L); }},
        {"year -1", [&] { return Meta(song)->SetValue(FourCC("cryr"), -1L); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        song->Reports()->i_reports.clear();
        EXPECT_FALSE(row.set());
        EXPECT_EQ(Column(song, "name, trak, cryr"), "Crazy|7|1961");
        EXPECT_TRUE(song->Reports()->i_reports.empty());
    }

    // The label of a song of the store lyric format open in the producer is
    // the editor's undoable command.
    CEditor editor;
    // Marks the song as in the store lyric format; with an editor attached, a direct "colr" write
    // is refused and the column stays NULL.
    Meta(song)->SetValue(FourCC("iKDN"), true);
    song->i_editorP = &editor;
    EXPECT_FALSE(Meta(song)->SetValue(FourCC("colr"), 3L));
    EXPECT_EQ(Column(song, "colr IS NULL"), "1");
    song->i_editorP = nullptr;
    EXPECT_TRUE(Meta(song)->SetValue(FourCC("colr"), 3L));
    EXPECT_EQ(Column(song, "colr"), "3");
}

// The rows run in order on one song, so each row's expected column follows from the one before. A
// track is stored only while loading, and 0 is refused even then.
TEST_F(SongMeta, ACDTracksNumberChangesOnlyWhileLoadingAndNeverTo0) {
    CPlayList* cd = NewList(kSourceDB_CD);
    MetaSong* song = NewSong();
    Meta(song)->SetValue(FourCC("plID"), long(cd->GetID()));
    ASSERT_TRUE(song->Is_On_CD());
    const struct {
        long track;
        bool loading;
        bool stored;
        const char* column;
    } rows[] = {
        {5, false, false, ""},
        {5, true, true, "5"},
        {0, true, false, "5"},
        {6, false, false, "5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.track);
        // Sets the metadata's loading state for this row's iteration only.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), row.loading);
        EXPECT_EQ(Meta(song)->SetValue(FourCC("trak"), row.track), row.stored);
        EXPECT_EQ(Column(song, "trak"), row.column);
    }
}

// "The Rivals" becomes "Rivals, The" only when the preference is on and the application is not
// initializing.
TEST_F(SongMeta, TheMovesToTheEndOfTheArtistAsThePreferenceSays) {
    const struct {
        bool pref;
        bool initializing;
        const char* stored;
    } rows[] = {
        {true, false, "Rivals, The"},
        {false, false, "The Rivals"},
        {true, true, "The Rivals"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        i_prefsP->SetValue("Move 'The' to end of Artits title", row.pref);
        // Cleared right after the write, so NewSong and later rows run outside start-up.
        App()->i_initializingB = row.initializing;
        MetaSong* song = NewSong();
        Meta(song)->SetValue(FourCC("arts"), "The Rivals");
        App()->i_initializingB = false;
        EXPECT_EQ(Column(song, "arts"), row.stored);
    }
}

// Disposing a song deletes its row. A song deleted while the program quits keeps its row.
TEST_F(SongMeta, ADestroyedSongsRowGoesUnlessTheProgramQuits) {
    MetaSong* gone = NewSong();
    MetaSong* kept = NewSong();
    const std::string goneID = std::to_string(gone->GetSongID());
    const std::string keptID = std::to_string(kept->GetSongID());
    gone->Dispose();
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song WHERE soID = " + goneID), "0");

    App()->SetQuitting();
    kept->Dispose();
    kept->i_beingDestroyedB = true;
    delete kept;
    // Quitting is turned off again so that later tests run normally.
    App()->i_quittingB.Set(false);
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song WHERE soID = " + keptID), "1");
}

TEST_F(SongMeta, DerivedValues) {
    // Static, so the hook's lambda, which captures nothing, can reach it. Zip names not in the
    // map, such as "bad.zip", make the hook fail, and no format is derived.
    static std::map<std::string, std::pair<std::string, std::string>> s_zips;
    SongMetaHooks().zipMemberNames = [](CSong* song, SuperString* audio, SuperString* video) {
        FSRef zip;
        if (song->GetFileRef(SDB_SongFile_ZIP, &zip, false, true) != 0) return false;
        // Looks up the zip by the file name after the last '/'.
        auto it = s_zips.find(zip.path.substr(zip.path.rfind('/') + 1));
        if (it == s_zips.end()) return false;
        *audio = FromUTF8(it->second.first);
        *video = FromUTF8(it->second.second);
        return true;
    };
    s_zips = {{"both.zip", {"Song.MP3", "Song.cdg"}}, {"movie.zip", {"", "Clip.mp4"}}};
    const std::string music = i_home + "/Music";
    const struct {
        const char* what;
        UInt32 key;
        std::vector<std::pair<SDB_SongFileType, std::string>> files;
        long bitRate;
        long duration;
        const char* value; // null: none
    } rows[] = {
        {"bit rate below a thousand", FourCC("bRat"), {}, 999, 0, "999 bps"},
        {"bit rate in thousands", FourCC("bRat"), {}, 128000, 0, "128 kbps"},
        {"format of the audio file", FourCC("Frmt"), {{SDB_SongFile_AUDIO, "a.mp3"}}, 0, 0, ".mp3"},
        {"format of a movie alone", FourCC("Frmt"), {{SDB_SongFile_VIDEO, "clip.mp4"}}, 0, 0, ".mp4"},
        {"format of a zip: its audio member", FourCC("Frmt"), {{SDB_SongFile_ZIP, "both.zip"}}, 0, 0, ".mp3"},
        {"format of a zip with only a video member", FourCC("Frmt"), {{SDB_SongFile_ZIP, "movie.zip"}}, 0, 0,
         ".mp4"},
        {"format of a zip that does not open", FourCC("Frmt"), {{SDB_SongFile_ZIP, "bad.zip"}}, 0, 0, nullptr},
        {"main thread for a .wma song", FourCC("Coop"), {{SDB_SongFile_AUDIO, "a.wma"}}, 0, 0, "true"},
        {"not for an .mp3 song", FourCC("Coop"), {{SDB_SongFile_AUDIO, "a.mp3"}}, 0, 0, nullptr},
        {"trimmed length, the second rounded up from frame 38", FourCC("aDur"), {}, 0, 61 * 75 + 38, "1:02"},
        {"no store name outside a store", FourCC("StrN"), {}, 0, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MetaSong* song = NewSong();
        song->i_bitRate = row.bitRate;
        if (row.duration) song->SetDuration(UInt32(row.duration));
        for (const auto& [role, name] : row.files)
            song->SetCFile(role, CFileRef(FromUTF8(MakeFile(music + "/" + name, "x"))), false, true);
        // kRead_Compute asks for the derived value. The caller owns the returned CData and
        // releases it below.
        CData* value = Meta(song)->CopyData(row.key, CMeta::kRead_Compute);
        EXPECT_EQ(value != nullptr, row.value != nullptr);
        if (value && row.value) {
            EXPECT_EQ(value->GetCachedStr().std_str(), row.value);
        }
        if (value) value->Release();
    }
}

// Reading the derived values also writes them into the row.
TEST_F(SongMeta, AComputedFormatAndBitRateGoIntoTheRow) {
    MetaSong* song = NewSong();
    song->i_bitRate = 320000;
    song->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(MakeFile(i_home + "/Music/a.mp3", "x"))), false, true);
    song->Reports()->i_reports.clear();
    EXPECT_EQ(Meta(song)->GetAsString(FourCC("Frmt")).std_str(), ".mp3");
    EXPECT_EQ(Meta(song)->GetAsString(FourCC("bRat")).std_str(), "320 kbps");
    EXPECT_EQ(Column(song, "Frmt, bRat"), ".mp3|320 kbps");
    // The bit rate is stored loudly, the format quietly.
    const auto& reports = song->Reports()->i_reports;
    EXPECT_FALSE(reports.empty());
    // Apart from the push markers, each report must be "bRat" with a value. A quiet format write
    // would add no report.
    for (const auto& [key, withValue] : reports) {
        // The push the bit rate schedules counts itself in the metadata.
        if (key == FourCC("mPsh") || key == FourCC("mPip")) continue;
        EXPECT_EQ(key, FourCC("bRat"));
        EXPECT_TRUE(withValue);
    }
}

// A missing value is fetched from the song's metadata file, also for a song
// that start-up counted as read (its values came from its row); the file is
// read again only once it has changed, so a key added to it later is found.
TEST_F(SongMeta, AValueOfTheMetadataFileIsFetchedWhenMissing) {
    const std::string music = i_home + "/Music";
    const std::string path = music + "/a.xml";
    MakeFile(path, "");
    FSRef file = *CFileRef(FromUTF8(path)).refP();
    const auto writeSidecar = [&](const double* cents) {
        ScCFTypeRef<CFMutableDictionaryRef> sidecar(CFDictionaryCreateMutable(0), false);
        CFDictionarySetValue(sidecar.Get(), CFSTR("cmmt"), CFSTR("From the file"));
        if (cents) {
            ScCFTypeRef<CFNumberRef> number(CFNumberCreate(kCFNumberFloat64Type, cents), false);
            CFDictionarySetValue(sidecar.Get(), CFSTR("cent"), number.Get());
        }
        ASSERT_EQ(Write_PList(sidecar.Get(), &file, CPlistFormat()), 0);
    };
    const double cents = 25.5;
    writeSidecar(&cents);

    const struct {
        const char* what;
        bool storeSong;
        bool pulledAlready;
        double cents;
    } rows[] = {
        {"a library song fetches", false, false, 25.5},
        {"so does a song that start-up counted as read", false, true, 25.5},
        {"a store song never does", true, false, 0},
    };
    CPlayList* store = NewList(kSourceDB_MUSIC_STORE_FIRST);
    std::vector<MetaSong*> songs;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MetaSong* song = NewSong();
        songs.push_back(song);
        if (row.storeSong) song->SetMusicStore(store);
        // Marks the song as if start-up had already read its file. The second row checks that a
        // fetch still happens.
        song->GetMeta()->i_pulledB.Set(row.pulledAlready);
        song->SetCFile(SDB_SongFile_META, CFileRef(FromUTF8(path)), false, true);
        // The copy flags say which keys the file keeps: 0x80, every sidecar.
        Meta(song)->SetValue(FourCC("cMfl"), 0x80L);
        // A value the library keeps is never fetched.
        EXPECT_EQ(Meta(song)->GetAsString(FourCC("cmmt")).std_str(), "");
        EXPECT_DOUBLE_EQ(Meta(song)->GetAsDouble(FourCC("cent")), row.cents);
        // A fetched value is also written to the row, so the store song's column stays NULL.
        EXPECT_EQ(Column(song, "cent IS NULL"), row.cents != 0 ? "0" : "1");
    }

    // Read as it is, the file is not read again: a value gone from the row
    // stays gone.
    MetaSong* song = songs[1];
    // The unchanged file is not read again, so the deleted value reads as 0.
    ASSERT_TRUE(Meta(song)->DeleteData(FourCC("cent"), false));
    EXPECT_DOUBLE_EQ(Meta(song)->GetAsDouble(FourCC("cent")), 0);
    // Without the key, then with it added: the changed file is read.
    writeSidecar(nullptr);
    EXPECT_DOUBLE_EQ(Meta(song)->GetAsDouble(FourCC("cent")), 0);
    const double later = -12.25;
    writeSidecar(&later);
    // After "cent" is added to the changed file, the value is fetched and stored in the row.
    EXPECT_DOUBLE_EQ(Meta(song)->GetAsDouble(FourCC("cent")), -12.25);
    EXPECT_EQ(Column(song, "cent IS NULL"), "0");
}

// Each row changes one key and checks what follows: the refresh queue grows, library or store-list
// dirty marks are set, and push types are scheduled.
TEST_F(SongMeta, WhatAChangeSetsOff) {
    CPlayList* store = NewList(kSourceDB_MUSIC_STORE_FIRST);
    const struct {
        const char* what;
        UInt32 key;
        bool storeSong;
        bool adding;
        bool queued;          // the list refresh
        bool libraryDirty;    // "Meta value <...> changed for song <<...>>"
        bool storeListDirty;
        std::vector<int> pushes;
    } rows[] = {
        {"a tag of a library song", FourCC("name"), false, false, true, true, false, {2}},
        {"a key of the file name, not of the library", FourCC("rdtn"), false, false, true, false, false, {3}},
        {"a key of the metadata file, not of the library", FourCC("cent"), false, false, true, false, false, {4}},
        {"a key kept nowhere but the library", FourCC("DAdd"), false, false, true, true, false, {}},
        {"a store song: its list alone", FourCC("name"), true, false, true, false, true, {}},
        {"while adding to the library: nothing", FourCC("name"), false, true, false, false, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MetaSong* song = NewSong();
        if (row.storeSong) song->SetMusicStore(store);
        // Cleared for each row, so the store list's dirty check sees only this row's change.
        store->SetDirty(false);
        const size_t queuedBefore = S_updateItemsP->GetQueue().size();
        {
            // Sets the library's adding flag for this block, which the last row expects to
            // suppress every effect.
            CSongDatabase::ScMutexFlag adding(&i_dbP->i_addingToLibB, row.adding);
            // The value's type follows the key's traits: a float, the current date, or text for
            // any other type.
            switch (CData::GetTraits(row.key)->GetType()) {
            case CData::ValType_FLOAT:
                Meta(song)->SetValue(row.key, 0.5);
                break;
            case CData::ValType_DATE: {
                ScCFReleaser<CFDateRef> now(CFDateCreate(CFAbsoluteTimeGetCurrent()));
                Meta(song)->SetValue(row.key, now.Get());
                break;
            }
            default:
                Meta(song)->SetValue(row.key, "Tennessee");
                break;
            }
        }
        EXPECT_EQ(S_updateItemsP->GetQueue().size() > queuedBefore, row.queued);
        EXPECT_EQ(MetaReasons(), row.libraryDirty ? 1u : 0u);
        EXPECT_EQ(store->IsDirty(), row.storeListDirty);
        // When no push is expected, the pump runs a fixed time so that an unexpected push would
        // have time to appear; otherwise it waits for the first push.
        if (row.pushes.empty())
            PumpFor(0.05);
        else
            EXPECT_TRUE(PumpUntil([&] { return !song->i_pushes.empty(); }));
        EXPECT_EQ(song->i_pushes, row.pushes);
        // Once scheduled pushes have run, the song must not still be pushing.
        EXPECT_FALSE(song->IsPushing());
    }
}

} // namespace
