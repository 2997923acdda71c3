// A song's metadata sidecar: which keys it carries, written through the safe
// save and read by Python's plistlib, deleted when empty, and read back with
// the file roles it names held inside its own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileUtils.h"
#include "foundation/FourCharCodes.h"
#include "foundation/ScCFTypeRef.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Kept only for its initializer, which registers the worker test environment before any test runs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Four-character code to the UInt32 key used by the song's meta.
UInt32 K(const char* code) {
    return CharToOSType(code);
}

// The sidecar's keys as plistlib reads them, sorted, one per line.
std::string PythonKeys(const std::string& path) {
    // Runs python3 on the sidecar; a nonzero exit fails the test and prints stderr. The keys come
    // back sorted by code point and joined by single spaces, so upper case sorts first: "Duet Keyc
    // arts name".
    QByteArray out, err;
    const char* script = "import plistlib, sys\n"
                         "print(' '.join(sorted(plistlib.load(open(sys.argv[1], 'rb')))))\n";
    EXPECT_EQ(RunTool("python3", {"-c", script, Q(path)}, &out, &err), 0) << err.toStdString();
    return out.trimmed().toStdString();
}

// Each test here makes its songs with NewSong; TearDown disposes them before the base fixture
// goes.
class Sidecar : public SongTestHome {
protected:
    void TearDown() override {
        for (CSong* song : i_songs) song->Dispose();
        SongTestHome::TearDown();
    }
    // Every song gets two keys that the rows expect in every sidecar ("Duet", "Keyc") and two that
    // only some sidecars carry ("name", "arts").
    CSong* NewSong() {
        i_songs.push_back(new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False));
        CSong* song = i_songs.back();
        // Made as a song is loaded: its files are not pushed to meanwhile.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(K("name"), SuperString("Tune")); // kept in tags
        song->GetMeta()->SetValue(K("arts"), SuperString("Band")); // kept in tags
        song->GetMeta()->SetValue(K("Duet"), true);                // every sidecar
        song->GetMeta()->SetValue(K("Keyc"), SuperString("Am"));   // every sidecar
        return song;
    }
    void Store(CSong* song, SDB_SongFileType role, const std::string& path) {
        song->SetCFile(role, CFileRef(FromUTF8(path)), true, false);
    }
    // Makes an FSRef for a path through CFileRef and returns a copy of it.
    FSRef Ref(const std::string& path) { return *CFileRef(FromUTF8(path)).refP(); }
    // The file is created empty first so a ref to it can be made; Write_PList then writes dict
    // over it in the default CPlistFormat. The ASSERT inside returns only from this helper, not
    // from the test.
    void WritePlist(const std::string& path, CFDictionaryRef dict) {
        MakeFile(path, "");
        FSRef file = Ref(path);
        ASSERT_EQ(Write_PList(dict, &file, CPlistFormat()), 0);
    }

    std::vector<CSong*> i_songs;
};

TEST_F(Sidecar, TheKeysASidecarCarries) {
    // mode is passed straight to WriteMetaToFile; keys is the sorted, space-joined key list
    // expected in the written sidecar.
    const struct {
        const char* label;
        const char* file; // the song's media, in the music folder
        SDB_SongFileType role;
        BoolValueType mode;
        const char* keys;
    } rows[] = {
        {"mp3 library song", "Tune.mp3", SDB_SongFile_AUDIO, kBoolValue_Mixed, "Duet Keyc"},
        {"zipped song", "Tune.zip", SDB_SongFile_ZIP, kBoolValue_Mixed, "Duet Keyc arts name"},
        {"mp3 asked with tags", "Tune.mp3", SDB_SongFile_AUDIO, kBoolValue_True, "Duet Keyc arts name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts with an empty music folder, so a sidecar left by an earlier row can't be
        // read instead.
        std::filesystem::remove_all(i_music);
        CSong* song = NewSong();
        Store(song, row.role, MakeFile(i_music + "/" + row.file));
        // The zip row removes "Frmt" again, so only the audio rows carry a format.
        song->GetMeta()->SetValue(K("Frmt"), SuperString(".mp3"));
        if (row.role == SDB_SongFile_ZIP) song->GetMeta()->DeleteData(K("Frmt"), false);
        bool hadData = false;
        // With no target given, the sidecar is written beside the stored file with an .xml
        // extension, as the path checks below expect.
        ASSERT_EQ(song->WriteMetaToFile(nullptr, row.mode, false, &hadData), 0);
        EXPECT_TRUE(hadData);
        // An mp3 written in mixed mode leaves "name" and "arts" out of the sidecar; a zip, or an
        // mp3 written with kBoolValue_True, carries all four keys.
        EXPECT_EQ(PythonKeys(i_music + "/Tune.xml"), row.keys);
        FSRef meta;
        // GetMetaFile finds the sidecar that was just written, beside the media.
        ASSERT_TRUE(song->GetMetaFile(&meta, false));
        EXPECT_EQ(meta.path, i_music + "/Tune.xml");
    }

    // A copy's sidecar follows the copy's kind.
    CSong* song = NewSong();
    Store(song, SDB_SongFile_AUDIO, MakeFile(i_music + "/Tune.mp3"));
    song->GetMeta()->SetValue(K("Frmt"), SuperString(".mp3"));
    // Making copies/.keep creates the copies folder; the parent of that file is the folder the
    // copy's sidecar is written into.
    FSRef folder = Ref(MakeFile(i_root + "/copies/.keep")), parent;
    FSrGetParentFolder(folder, &parent);
    // The kind comes from the copy's name: "Copy.mp3" writes only the two sidecar keys, while
    // "Copy.wav" below rewrites the same "Copy.xml" with all four.
    ASSERT_EQ(song->WriteMetaToFolder(parent, SuperString("Copy.mp3"), false), 0);
    EXPECT_EQ(PythonKeys(i_root + "/copies/Copy.xml"), "Duet Keyc");
    ASSERT_EQ(song->WriteMetaToFolder(parent, SuperString("Copy.wav"), false), 0);
    EXPECT_EQ(PythonKeys(i_root + "/copies/Copy.xml"), "Duet Keyc arts name");
}

TEST_F(Sidecar, NothingToKeepDeletesTheSidecar) {
    CSong* song = NewSong();
    // Without these two keys only "name" and "arts" remain, which an mp3 in mixed mode leaves out,
    // so the sidecar has nothing to hold.
    for (const char* key : {"Duet", "Keyc"}) song->GetMeta()->DeleteData(K(key), false);
    Store(song, SDB_SongFile_AUDIO, MakeFile(i_music + "/Tune.mp3"));
    song->GetMeta()->SetValue(K("Frmt"), SuperString(".mp3"));
    // None there: nothing to do.
    bool hadData = true;
    EXPECT_EQ(song->WriteMetaToFile(nullptr, kBoolValue_Mixed, false, &hadData), 0);
    EXPECT_FALSE(std::filesystem::exists(i_music + "/Tune.xml"));
    // One there goes.
    MakeFile(i_music + "/Tune.xml", "old");
    EXPECT_EQ(song->WriteMetaToFile(nullptr, kBoolValue_Mixed, false, &hadData), 0);
    EXPECT_FALSE(hadData);
    // The old sidecar is waited for with PumpUntil: it may be deleted after WriteMetaToFile has
    // returned.
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(i_music + "/Tune.xml"); }));
    // A song without files has no sidecar.
    CSong* bare = NewSong();
    // A song with no stored file has no place for a sidecar, and the call returns -43.
    EXPECT_EQ(bare->WriteMetaToFile(nullptr, kBoolValue_Mixed, false, nullptr), -43);
}

TEST_F(Sidecar, ReadingASidecarBack) {
    // Collects the alerts shown during the test so the one about the bad key can be checked.
    RecordingPresenter alerts;
    const std::string folder = i_music + "/Band";
    const std::string outside = MakeFile(i_root + "/Downloads/Evil.mp3");
    const std::string inside = MakeFile(folder + "/Tune.pcm");
    // Builds a file role entry with type 4, the given path and a file status; every entry written
    // below uses status 6.
    auto role = [](const std::string& path, int status) {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
        const SInt32 four = 4;
        ScCFTypeRef<CFNumberRef> type(CFNumberCreate(kCFNumberSInt32Type, &four), false);
        ScCFTypeRef<CFNumberRef> stat(CFNumberCreate(kCFNumberSInt32Type, &status), false);
        CFDictionarySetValue(dict, CFSTR("type"), type.Get());
        CFDictionarySetValue(dict, CFSTR("path"), FromUTF8(path).ref());
        CFDictionarySetValue(dict, CFSTR("file status"), stat.Get());
        return dict;
    };
    ScCFTypeRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(0), false);
    CFDictionarySetValue(dict.Get(), CFSTR("arts"), CFSTR("From the sidecar"));
    // A key that reading drops: the song has no "SRCE" afterwards.
    CFDictionarySetValue(dict.Get(), CFSTR("SRCE"), CFSTR("ignored"));
    // A key that is not four characters long; reading it shows the alert "Illegal key type:
    // Seventh".
    CFDictionarySetValue(dict.Get(), CFSTR("Seventh"), CFSTR("seven letters"));
    // Two paths lead outside the sidecar's folder, one directly and one by climbing with "..", and
    // one stays inside. After reading, the audio and video roles have no status, and the audio
    // cache has the music-folder status instead of the 6 that was written.
    const std::pair<const char*, std::string> roles[] = {
        {"Sfs0", outside},                              // outside the sidecar's folder
        {"Sfs1", folder + "/../../Downloads/Evil.mp3"}, // climbs out
        {"Sfs3", inside},                               // inside: taken, status worked out anew
    };
    for (const auto& [key, path] : roles) {
        ScCFTypeRef<CFMutableDictionaryRef> value(role(path, 6), false);
        CFDictionarySetValue(dict.Get(), FromUTF8(key).ref(), value.Get());
    }
    // Written beside "Tune.zip", so the zip song's sidecar is "Tune.xml" in the Band folder.
    WritePlist(folder + "/Tune.xml", dict.Get());

    CSong* song = NewSong();
    Store(song, SDB_SongFile_ZIP, MakeFile(folder + "/Tune.zip"));
    // The sidecar's "arts" replaces the "Band" that NewSong set.
    EXPECT_TRUE(song->PullMetaDict(false, false));
    EXPECT_EQ(song->GetMeta()->GetAsString(K("arts")), SuperString("From the sidecar"));
    EXPECT_FALSE(song->GetMeta()->ContainsKey(K("SRCE")));
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_NONE);
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_NONE);
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_AUDIO_CACHE), SDB_SongFileStatus_MUSIC_FOLDER);
    // The alert is shown asynchronously, so the test waits until exactly one has been shown.
    ASSERT_TRUE(PumpUntil([&] { return alerts.Shown().size() == 1; }));
    EXPECT_EQ(alerts.Shown()[0], "Illegal key type: Seventh");
    // Once read, it is read again only when forced.
    song->GetMeta()->SetValue(K("arts"), SuperString("Changed"));
    // An unforced second read leaves the local change in place; only the forced read on the next
    // call takes the sidecar's value again.
    EXPECT_TRUE(song->PullMetaDict(false, false));
    EXPECT_EQ(song->GetMeta()->GetAsString(K("arts")), SuperString("Changed"));
    EXPECT_TRUE(song->PullMetaDict(true, false));
    EXPECT_EQ(song->GetMeta()->GetAsString(K("arts")), SuperString("From the sidecar"));

    // A producer project fills 'prod' and nothing else.
    ScCFTypeRef<CFMutableDictionaryRef> project(CFDictionaryCreateMutable(0), false);
    ScCFTypeRef<CFMutableArrayRef> times(CFArrayCreateMutable(0), false);
    CFDictionarySetValue(project.Get(), CFSTR("Ruler Times"), times.Get());
    CFDictionarySetValue(project.Get(), CFSTR("name"), CFSTR("Project"));
    WritePlist(folder + "/Other.xml", project.Get());
    CSong* produced = NewSong();
    Store(produced, SDB_SongFile_AUDIO, MakeFile(folder + "/Other.mp3"));
    EXPECT_TRUE(produced->PullMetaDict(false, false));
    ScCFTypeRef<CFDictionaryRef> prod(produced->GetMeta()->CopyAsDict(K("prod")), false);
    ASSERT_TRUE(prod);
    EXPECT_TRUE(CFDictionaryContainsKey(prod.Get(), CFSTR("Ruler Times")));
    EXPECT_EQ(produced->GetName(kCS_Name_Plain), SuperString("Tune"));
    EXPECT_FALSE(produced->IsShowScreenSong());
}

TEST_F(Sidecar, TheShowScreenFlagLivesInTheProducersTimeMap) {
    CSong* song = NewSong();
    // With no "prod" dictionary the flag has nowhere to go, and no "prod" is created for it.
    song->SetShowScreenSong(true); // no project: nothing
    EXPECT_FALSE(song->GetMeta()->ContainsKey(K("prod")));
    ScCFTypeRef<CFMutableDictionaryRef> project(CFDictionaryCreateMutable(0), false);
    ScCFTypeRef<CFMutableArrayRef> frames(CFArrayCreateMutable(0), false);
    CFArrayAppendValue(frames.Get(), CFSTR("frame"));
    CFDictionarySetValue(project.Get(), CFSTR("Keyframes"), frames.Get());
    // The cast picks the dictionary overload of SetValue; the project here has only "Keyframes",
    // and the flag starts false.
    song->GetMeta()->SetValue(K("prod"), static_cast<CFDictionaryRef>(project.Get()));
    EXPECT_FALSE(song->IsShowScreenSong());
    song->SetShowScreenSong(true);
    EXPECT_TRUE(song->IsShowScreenSong());
    song->SetShowScreenSong(false);
    EXPECT_FALSE(song->IsShowScreenSong());
}

} // namespace
