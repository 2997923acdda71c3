// Metadata pushes into a song's files: counting, the one push that edits
// within the push delay make, what it writes (tags, names, sidecar) as other
// readers see it, a push that cannot reach its files, and pushes that come
// while the song's zip is being written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/LibraryTestSupport.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSong_ZipCompletion.h"
#include "songs/SongNameHooks.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/CMainThreadProc.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

UInt32 K(const char* code) {
    return CharToOSType(code);
}

// The standard template lays out the cache name; the conform template the
// files' names, "Artist - Title".
SuperString TestTemplate(const char* nameTemplate, const FDB_Entry* entry, bool* missing, bool) {
    if (missing) *missing = entry->title.empty();
    SuperString name;
    if (std::string(nameTemplate) == "L-T-R-S (V)") {
        name.ssprintf("%s-%02u-%s-%s", entry->album.utf8_cstr(), entry->trackNumber,
                      entry->artist.utf8_cstr(), entry->title.utf8_cstr());
        return name;
    }
    name.ssprintf("%s - %s", entry->artist.utf8_cstr(), entry->title.utf8_cstr());
    return name;
}

// The value plistlib reads under a key of a property-list file.
std::string PythonValue(const std::string& path, const char* key) {
    QByteArray out, err;
    const char* script = "import plistlib, sys\n"
                         "print(plistlib.load(open(sys.argv[1], 'rb')).get(sys.argv[2], '(none)'))\n";
    EXPECT_EQ(RunTool("python3", {"-c", script, Q(path), key}, &out, &err), 0) << err.toStdString();
    return out.trimmed().toStdString();
}

class MetaPushes : public SongTestHome {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<SuiteFolder>();
        s_audio = s_folder->path + "/tone.mp3";
        ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                     "-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3", Q(s_audio)}),
                  0);
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override {
        SongTestHome::SetUp();
        i_prefsP->SetValue(kPref_PushMetaDelay, 0);
        SongNameHooks().createNameFromTemplate = &TestTemplate;
        i_songs.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(
            PumpUntil([&] { return !i_dbP->i_pushTimer.Get() && i_dbP->i_pushMetaQueP->empty(true); }));
        for (CSong* song : i_songs) song->Dispose();
        SongNameHooks().createNameFromTemplate = nullptr;
        SongTestHome::TearDown();
    }
    CSong* NewSong(const char* title) {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songs.push_back(song);
        i_dbP->AddSong(song, song->GetSongID());
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K("name"), SuperString(title));
        song->GetMeta()->SetValue(K("arts"), SuperString("Band"));
        song->GetMeta()->SetValue(K("albm"), SuperString("SC8125"));
        song->GetMeta()->SetValue(K("trak"), 5L);
        return song;
    }
    void Store(CSong* song, SDB_SongFileType role, const std::string& path) {
        song->SetCFile(role, CFileRef(FromUTF8(path)), true, false);
    }
    long Count(CSong* song) { return song->GetMeta()->GetAsInteger(K("mPsh")); }
    long Pipe(CSong* song) { return song->GetMeta()->GetAsInteger(K("mPip")); }

    static inline std::unique_ptr<SuiteFolder> s_folder;
    static inline std::string s_audio;
    std::vector<CSong*> i_songs;
};

TEST_F(MetaPushes, CountingBeginsEndsAndKeepsAWholePushRecorded) {
    CSong* song = NewSong("Tune");
    const struct {
        int type;
        const char* key;
        int answer;
        long count;
        long pipe;
    } steps[] = {
        {4, "CB_S_QueElem", 4, 1, 4}, {3, "meta_timer", 3, 2, 3},
        {2, "MT_ValueSet", 2, 3, 2},  {4, "CB_S_QueElem", 2, 4, 2}, // a whole push stays recorded
        {0, "MT_ValueSet", 2, 3, 2},  {0, "meta_timer", 2, 2, 2},
        {0, "CB_S_QueElem", 2, 1, 2}, {0, "MT_ValueSet", 2, 0, 0}, // the last end deletes both keys
        {0, "stragglers", 0, 0, 0},                                // no count below 0
        {3, "SaveToDisk", 3, 1, 3},   {-1, "force_delete", 0, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.type) + " " + step.key);
        EXPECT_EQ(song->SetPushing(MetaPipeType(step.type), step.key), step.answer);
        EXPECT_EQ(Count(song), step.count);
        EXPECT_EQ(Pipe(song), step.pipe);
        EXPECT_EQ(song->IsPushing(), step.count > 0);
    }

    // Dropping the state with any other key is a fault that still drops it.
    LogReader log;
    song->SetPushing(MetaPipeType(2), "MT_ValueSet");
    EXPECT_EQ(song->SetPushing(kMetaPipe_FORCE_DELETE, "oops"), kMetaPipe_NONE);
    EXPECT_EQ(Count(song), 0);
    EXPECT_EQ(Pipe(song), 0);
    EXPECT_EQ(log.Count("std::string(keyZ) == kPushKey_force_delete"), 1u);
    // A pull is never counted.
    EXPECT_EQ(song->SetPushing(kMetaPipe_PULL, "pull"), kMetaPipe_NONE);
    EXPECT_EQ(Count(song), 0);

    // A song waiting among the stragglers is pending though not counted.
    i_dbP->RecordStraggler(song->GetSongID(), MetaPipeType(3));
    EXPECT_TRUE(song->IsPushing());
    EXPECT_EQ(song->PullMetaData(nullptr), -47);
}

// Two title edits within the push delay: one push. The MP3's tags, the
// sidecar, the files' names and the caches' names all follow, as ffprobe
// and plistlib read them.
TEST_F(MetaPushes, TwoTitleEditsGiveOnePushThatReachesEveryFile) {
    const std::string folder = i_root + "/karaoke";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(s_audio, folder + "/Old.mp3");
    MakeFile(folder + "/Old.cdg", std::string(96 * 75, '\0'));
    MakeFile(folder + "/Old.xattr", "side file");
    CSong* song = NewSong("Tune");
    Store(song, SDB_SongFile_AUDIO, folder + "/Old.mp3");
    Store(song, SDB_SongFile_VIDEO, folder + "/Old.cdg");
    {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K("Keyc"), SuperString("Am"));
    }
    FSRef cacheFolder;
    bool found = false;
    ASSERT_EQ(song->Find_or_Create_MyFolder(false, true, true, &found, &cacheFolder), 0);
    const std::string caches = cacheFolder.path;
    Store(song, SDB_SongFile_AUDIO_CACHE,
          MakeFile(caches + "/SC8125-05-Band-Tune.pcm", std::string(2352, '\1')));
    Store(song, SDB_SongFile_VIDEO_CACHE,
          MakeFile(caches + "/SC8125-05-Band-Tune.cdg", std::string(96, '\2')));

    LogReader log;
    song->SetName(SuperString("Tune Two"));
    song->SetName(SuperString("Tune Three"));
    ASSERT_TRUE(PumpUntil([&] { return log.Count("$$ pushing") == 1 && !song->IsPushing(); }, 30));
    PumpFor(1.5);
    EXPECT_EQ(log.Count("$$ pushing"), 1u);

    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Band - Tune Three.cdg", "Band - Tune Three.mp3",
                                                       "Band - Tune Three.xattr", "Band - Tune Three.xml"}));
    EXPECT_EQ(ReadFile(folder + "/Band - Tune Three.xattr"), "side file");
    EXPECT_EQ(ProbeTags(folder + "/Band - Tune Three.mp3").value("title").toString().toStdString(),
              "Tune Three");
    // An MP3's sidecar leaves the title to its tags.
    EXPECT_EQ(PythonValue(folder + "/Band - Tune Three.xml", "Keyc"), "Am");
    EXPECT_EQ(PythonValue(folder + "/Band - Tune Three.xml", "name"), "(none)");
    EXPECT_EQ(FolderNames(caches),
              (std::vector<std::string>{"SC8125-05-Band-Tune Three.cdg", "SC8125-05-Band-Tune Three.pcm"}));
    FSRef audio;
    ASSERT_EQ(song->GetFileRef_low(SDB_SongFile_AUDIO, &audio, true), 0);
    EXPECT_EQ(audio.path, folder + "/Band - Tune Three.mp3");
    EXPECT_EQ(Count(song), 0);
}

// Files out of reach: the push stays pending and the library is forced
// dirty, so that its record keeps what the files could not; a pull refuses
// to overwrite it meanwhile.
TEST_F(MetaPushes, APushThatCannotReachItsFilesStaysPending) {
    const std::string folder = i_root + "/usb/Band";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(s_audio, folder + "/Tune.mp3");
    CSong* song = NewSong("Tune");
    Store(song, SDB_SongFile_AUDIO, folder + "/Tune.mp3");
    song->SetNoSearch(true);
    std::filesystem::rename(i_root + "/usb/Band", i_root + "/usb/Band moved");

    i_dbP->i_reasons.clear();
    song->SetPushing(MetaPipeType(2), "CB_S_QueElem");
    EXPECT_EQ(song->PushMetaDataNow_low_level(MetaPipeType(2)), -2063);
    song->SetPushing(kMetaPipe_NONE, "CB_S_QueElem");
    EXPECT_EQ(Count(song), 1);
    EXPECT_EQ(Pipe(song), 2);
    EXPECT_EQ(song->PullMetaData(nullptr), -47);
    EXPECT_TRUE(song->IsMetaLocal());
    EXPECT_TRUE(PumpUntil([&] {
        return std::find(i_dbP->i_reasons.begin(), i_dbP->i_reasons.end(),
                         "pushing but could not write meta") != i_dbP->i_reasons.end();
    }));
}

// A push that comes while the song's zip is being written folds into it:
// no second zip, the song pending until the zip ends, and every element of
// the queue reported done exactly once.
TEST_F(MetaPushes, PushesDuringAZipFoldIntoItAndEveryElementIsDoneOnce) {
    const std::string folder = i_root + "/zipped";
    CSong* song = NewSong("Tune");
    Store(song, SDB_SongFile_ZIP, MakeFile(folder + "/Tune.zip", "PK"));
    CMutex_ThreadQue_PushMeta* que = i_dbP->i_pushMetaQueP;

    // The zip the test holds, started by a push that was an element itself.
    FSRef zipFolder;
    ASSERT_EQ(FSPathMakeRef(folder, &zipFolder), 0);
    que->proc_start();
    song->SetPushing(MetaPipeType(2), "ZipCompletion");
    auto* zip = new CSong_ZipCompletion(song, zipFolder, true);

    LogReader log;
    song->PushMetaData(MetaPipeType(3), true, false);
    song->PushMetaData(MetaPipeType(2), true, false);
    // Only the zip's own element still runs.
    ASSERT_TRUE(PumpUntil(
        [&] { return que->empty(false) && zip->i_rePushCount == 3 && que->get_procs_running() == 1; }));
    EXPECT_EQ(log.Count("ZIP:"), 0u);
    EXPECT_TRUE(song->IsPushing());
    EXPECT_EQ(Count(song), 3);

    zip->call(kCMT_Sync);
    EXPECT_EQ(que->get_procs_running(), 0);
    EXPECT_EQ(Count(song), 0);
    EXPECT_FALSE(song->IsPushing());
    EXPECT_EQ(song->i_zipCompletion.Get(), nullptr);

    // A push after the zip zips again, once, and ends all its counts.
    song->PushMetaData(MetaPipeType(2), true, false);
    EXPECT_TRUE(
        PumpUntil([&] { return que->empty(true) && que->get_procs_running() == 0 && Count(song) == 0; }));
    EXPECT_EQ(log.Count("ZIP:"), 1u);
}

// A song removed while a worker pushes it stays until the push is over.
TEST_F(MetaPushes, ASongRemovedDuringItsPushStaysUntilThePushEnds) {
    CSong* song = NewSong("Tune");
    i_songs.clear();
    const unsigned long id = song->GetSongID();
    LogReader log;
    i_dbP->i_pushMutex.enter(); // the push has found its song and waits
    song->PushMetaData(MetaPipeType(4), true, false);
    ASSERT_TRUE(PumpUntil([&] { return song->i_workerHolds.load() == 1; }));
    struct Release : public CMainThreadProc {
        explicit Release(CMutex* mutex) : i_mutexP(mutex) {}
        void operator()() override { i_mutexP->exit(); }
        CMutex* i_mutexP;
    };
    (new Release(&i_dbP->i_pushMutex))->call(kCMT_Post);
    song->Dispose();
    EXPECT_EQ(log.Count("$$ pushing"), 1u);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(id), nullptr);
}

TEST_F(MetaPushes, TheLogTextQuotesTheName) {
    CSong* song = NewSong("Tune");
    EXPECT_EQ(song->GetLogStr(), FromUTF8("\u201CTune\u201D"));
    EXPECT_EQ(std::string(song->GetLogStr().utf8_cstr()), "\u201CTune\u201D");
}

} // namespace
