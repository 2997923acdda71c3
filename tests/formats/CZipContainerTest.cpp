// Zipped songs: which zips make a song, what the directory alone tells, and
// extraction into a temporary folder of its own with its failures, its
// fall-back to the outside tools and its removal.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileTestTools.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "formats/ZipTestTools.h"
#include "foundation/FourCharCodes.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// The variable exists only so that its initialiser runs; [[maybe_unused]] silences the
// unused-variable warning.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// This is the alert shown when a zip lacks either its audio member or its graphics member.
const char* const kComponentsAlert =
    "Could not locate both song components within the zip file (audio and video)";

class ZippedSong : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        // The unzip hooks are installed in every test, before any zip is opened.
        CZipper::InstallUnzipHooks();
    }
    void TearDown() override {
        // The container is destroyed first, because it refers to its song and its destruction
        // clears that song's roles, so the song must still exist.
        i_containerP.reset();
        for (CSong* song : i_songs) song->Dispose();
        SongTestHome::TearDown();
    }

    // A song whose Zip role is a new zip of these members.
    CSong* SongWithZip(const std::string& zipPath, const std::vector<ZipMember>& members) {
        fs::create_directories(fs::path(zipPath).parent_path());
        MakeZip(zipPath, members);
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songs.push_back(song);
        const FSRef zip = RefOf(zipPath);
        // The zip becomes the song's ZIP role. A nonzero status fails the test, but the song is
        // still returned.
        EXPECT_EQ(song->SetFileRef(SDB_SongFile_ZIP, &zip, true), 0);
        return song;
    }
    CZipContainer* Open(CSong* song) {
        // The new container is opened before reset destroys the previous one.
        i_containerP.reset(i_zipper.OpenZip(song, nullptr, nullptr));
        return i_containerP.get();
    }
    // The role's stored path and status; empty and 0 when unset.
    static std::pair<std::string, SDB_SongFileStatusType> Role(CSong* song, SDB_SongFileType role) {
        CFileRef ref;
        SDB_SongFileStatusType status = SDB_SongFileStatus_NONE;
        // Any failure reads as an empty path with status NONE.
        if (song->GetFileRef_direct(role, &ref, &status) != 0) return {"", SDB_SongFileStatus_NONE};
        return {ref.path().utf8_cstr(), status};
    }

    // Declared before i_containerP, the zipper is destroyed after it.
    CZipper i_zipper{false};
    std::vector<CSong*> i_songs;
    std::unique_ptr<CZipContainer> i_containerP;
};

TEST_F(ZippedSong, TheDirectoryAloneTellsWhetherAZipMakesASongAndHowLongItIs) {
    RecordingPresenter alerts;
    const ZipMember mp3{"a.mp3"};
    struct Case {
        const char* zipName;
        std::vector<ZipMember> members;
        bool valid;
        const char* audio;
        const char* video;
        unsigned long sectors;
        bool alert;
    } const cases[] = {
        // Garbage data behind a directory entry of 4,800,000 bytes.
        {"Song.ZIP", {mp3, {"a.cdg", "\x01\x02 not packets", 4800000}}, true, "a.mp3", "a.cdg", 50000, false},
        {"song.zip.bak", {mp3, {"a.cdg"}}, false, "", "", 0, false},
        {"a.zip", {mp3}, false, "a.mp3", "", 0, true},
        {"b.zip", {mp3, {"a.txt"}}, true, "a.mp3", "", 0, false},
        {"c.zip", {{"clip.mp4"}}, true, "", "", 0, false},
        {"d.zip", {{"a.kma"}}, true, "", "a.kma", 0, false},
        {"e.zip", {{"a.cdg", std::string(960, 'g')}}, false, "", "a.cdg", 10, true},
        // Dot files, folder entries and resource-fork folders are no members.
        {"f.zip", {{"._a.mp3"}, {"dir/", ""}, {"__MACOSX/a.mp3"}, {"a.cdg"}}, false, "", "a.cdg", 0, true},
        {"g.zip", {mp3, {"_.cdg", std::string(192, 'g')}}, true, "a.mp3", "_.cdg", 2, false},
        // Of two members of a role the later counts.
        {"h.zip",
         {mp3, {"one.cdg", std::string(960, 'g')}, {"two.cdg", std::string(192, 'g')}},
         true,
         "a.mp3",
         "two.cdg",
         2,
         false},
    };
    // Durations come from the directory's declared size at 96 bytes a sector: 4,800,000 gives
    // 50,000, 960 gives 10 and 192 gives 2, and the contents are never decoded. A .bak is no zip.
    // Audio alone or graphics alone is invalid and alerts, while audio with a text member, an mp4
    // alone or a kma alone is valid. _.cdg counts, unlike ._a.mp3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zipName);
        // Alerts are counted from this point, because the presenter keeps those from earlier
        // cases.
        const size_t shown = alerts.Count();
        CSong* song = SongWithZip(i_root + "/" + c.zipName + "-dir/" + c.zipName, c.members);
        CZipContainer* zip = Open(song);
        EXPECT_EQ(zip->IsValid(), c.valid);
        // The song's own invalid-zip flag follows the container's verdict.
        EXPECT_EQ(song->i_invalidZipB.Get(), !c.valid);
        EXPECT_EQ(ToUTF8(zip->GetFileName_Audio()), c.audio);
        EXPECT_EQ(ToUTF8(zip->GetFileName_Video()), c.video);
        EXPECT_EQ(zip->GetDuration(), c.sectors);
        zip->ExtractSongDuration();
        // ExtractSongDuration stores the sector count in the song's drtn meta value, or 0 when
        // there is none.
        EXPECT_EQ(song->GetMeta()->GetAsInteger(CharToOSType("drtn")), long(c.sectors));
        if (c.alert) {
            // Alerts arrive through the event loop, so it is pumped until the expected one
            // appears. Otherwise it runs for 50 ms, and no new alert may appear.
            EXPECT_TRUE(PumpUntil([&] { return alerts.Count() == shown + 1; }));
            EXPECT_EQ(alerts.Shown().back(), kComponentsAlert);
        } else {
            PumpFor(0.05);
            EXPECT_EQ(alerts.Count(), shown);
        }
    }
}

TEST_F(ZippedSong, MembersLandFlatInTheirOwnFolderWhichGoesWithTheContainer) {
    CSong* song = SongWithZip(i_root + "/zips/Song.zip", {{"Artist/Song/a.mp3", "music"},
                                                          {"Artist/Song/a.cdg", std::string(96, 'g')},
                                                          {"notes/readme.rtf", "kept too"}});
    CZipContainer* zip = Open(song);
    ASSERT_EQ(zip->ExtractFiles(), 0);
    // The members land in the container's own temporary folder, and the sub-folders in their paths
    // are dropped.
    const std::string folder = zip->GetTempFolder().path;
    EXPECT_EQ(Names(folder), (std::set<std::string>{"a.mp3", "a.cdg", "readme.rtf"}));
    // Extracted members become the song's roles with TEMP status.
    EXPECT_EQ(Role(song, SDB_SongFile_AUDIO), std::make_pair(folder + "/a.mp3", SDB_SongFileStatus_TEMP));
    EXPECT_EQ(Role(song, SDB_SongFile_VIDEO), std::make_pair(folder + "/a.cdg", SDB_SongFileStatus_TEMP));

    // A movie of the song elsewhere is no file of the container's.
    const FSRef movie = RefOf(MakeFile(i_root + "/elsewhere/clip.mp4"));
    ASSERT_EQ(song->SetFileRef(SDB_SongFile_UNPACK, &movie, true), 0);
    i_containerP.reset();
    // Destroying the container removes its folder and the roles that point into it, while the
    // outside UNPACK role stays.
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(Role(song, SDB_SongFile_AUDIO).first, "");
    EXPECT_EQ(Role(song, SDB_SongFile_VIDEO).first, "");
    EXPECT_EQ(Role(song, SDB_SongFile_UNPACK).first, i_root + "/elsewhere/clip.mp4");
}

TEST_F(ZippedSong, ADamagedMemberFailsWithoutFallBackAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
    } const cases[] = {
        {"empty audio", {{"a.cdg", std::string(96, 'g')}, {"clip.mp4", "movie"}, {"a.mp3", ""}}},
        {"CRC error", {{"a.cdg", std::string(96, 'g')}, {"a.mp3", "music", 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRecorder tools;
        CSong* song = SongWithZip(i_root + "/" + c.name + "/Song.zip", c.members);
        CZipContainer* zip = Open(song);
        ASSERT_TRUE(zip->IsValid());
        // Both an empty audio member and a CRC error fail with 2304. The folder remains but is
        // empty, no role is set, and no outside tool runs.
        EXPECT_EQ(zip->ExtractFiles(), 2304);
        const std::string folder = zip->GetTempFolder().path;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(Names(folder).empty());
        for (SDB_SongFileType role : {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_UNPACK})
            EXPECT_EQ(Role(song, role).first, "") << role;
        EXPECT_TRUE(tools.Runs().empty());
    }
}

TEST_F(ZippedSong, AZipTheReaderCannotDecodeGoesToUnzipAndTheFolderScanSetsTheRoles) {
    const std::string work = i_root + "/bzip2";
    MakeFile(work + "/a.mp3", std::string(4000, 'l'));
    MakeFile(work + "/a.cdg", std::string(960, 'g'));
    // This zip is compressed with bzip2, which the built-in reader cannot decode, so extraction
    // goes to the unzip tool.
    MakeBzip2Zip(work + "/Song.zip", work, {QStringLiteral("a.mp3"), QStringLiteral("a.cdg")});
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    i_songs.push_back(song);
    const FSRef zipRef = RefOf(work + "/Song.zip");
    ASSERT_EQ(song->SetFileRef(SDB_SongFile_ZIP, &zipRef, true), 0);

    CZipContainer* zip = Open(song);
    ASSERT_TRUE(zip->IsValid());
    // After the tool has unpacked, the folder scan assigns the roles with TEMP status, as the
    // built-in path does.
    ASSERT_EQ(zip->ExtractFiles(), 0);
    const std::string folder = zip->GetTempFolder().path;
    EXPECT_EQ(Role(song, SDB_SongFile_AUDIO), std::make_pair(folder + "/a.mp3", SDB_SongFileStatus_TEMP));
    EXPECT_EQ(Role(song, SDB_SongFile_VIDEO), std::make_pair(folder + "/a.cdg", SDB_SongFileStatus_TEMP));
    EXPECT_EQ(ReadAll(folder + "/a.mp3"), std::string(4000, 'l'));
    i_containerP.reset();
    EXPECT_FALSE(PathExists(folder));
}

TEST_F(ZippedSong, WithoutItsOwnFolderNothingIsExtractedAndNoToolRuns) {
    CSong* song = SongWithZip(i_root + "/zips/Song.zip", {{"a.mp3"}, {"a.cdg", std::string(96, 'g')}});
    // A file stands where the temporary folder belongs.
    fs::remove_all(i_home + "/.cache/Sonvi/Temp");
    const std::string blocker = MakeFile(i_home + "/.cache/Sonvi/Temp", "not a folder");
    ToolRecorder tools;
    CZipContainer* zip = Open(song);
    // Extraction fails and marks the container invalid, and the blocking file keeps its contents
    // even after the container is destroyed.
    EXPECT_NE(zip->ExtractFiles(), 0);
    EXPECT_FALSE(zip->IsValid());
    EXPECT_TRUE(tools.Runs().empty());
    EXPECT_EQ(Role(song, SDB_SongFile_AUDIO).first, "");
    i_containerP.reset();
    EXPECT_EQ(ReadAll(blocker), "not a folder");
}

TEST_F(ZippedSong, TheFolderScanFindsAPairDepthFirstAndPassesOverDotFilesAndLinks) {
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    i_songs.push_back(song);
    // The container is built directly, only to run its folder scan.
    CZipContainer zip(&i_zipper, song, nullptr, nullptr);
    // Each later find would replace an earlier one, had it been visited.
    const std::string folder = i_root + "/scan";
    MakeFile(folder + "/a/x.cdg");
    MakeFile(folder + "/b/song.mp3");
    MakeFile(folder + "/b/song2.mp3"); // the pair is complete: the rest of b is passed over
    MakeFile(folder + "/c/._c.mp3");
    MakeFile(folder + "/d.ncg"); // a sub-folder never stops its parent
    MakeFile(folder + "/e.mp3");
    FSRef audio;
    FSRef graphics;
    // Taking entries by name: a/x.cdg gives graphics, and b/song.mp3 gives audio and completes the
    // pair, so b's song2.mp3 is skipped. c holds only a dot file. Back in the root, d.ncg replaces
    // the graphics and completes the pair again, so e.mp3 is never reached.
    ASSERT_EQ(zip.ScanFolderForSongFiles(RefOf(folder), &audio, &graphics), 0);
    EXPECT_EQ(audio.path, folder + "/b/song.mp3");
    EXPECT_EQ(graphics.path, folder + "/d.ncg");
    // The scan also sets the song's roles to what it found.
    EXPECT_EQ(Role(song, SDB_SongFile_AUDIO).first, folder + "/b/song.mp3");
    EXPECT_EQ(Role(song, SDB_SongFile_VIDEO).first, folder + "/d.ncg");

    const std::string linked = i_root + "/linked";
    MakeFile(linked + "/a/x.cdg");
    MakeFile(i_root + "/outside/y.mp3");
    fs::create_symlink(i_root + "/outside", linked + "/folder-link");
    fs::create_symlink(i_root + "/outside/y.mp3", linked + "/file-link.mp3");
    FSRef noAudio;
    // Links are not followed, whether they point to a folder or to a file, so no audio is found.
    ASSERT_EQ(zip.ScanFolderForSongFiles(RefOf(linked), &noAudio, &graphics), 0);
    EXPECT_TRUE(noAudio.IsNull()) << noAudio.path;
    EXPECT_EQ(graphics.path, linked + "/a/x.cdg");
}

// A zip that would unpack far beyond its own size (a 120 MB graphics member
// of silence in a zip of a few hundred kilobytes) is no song: its length is
// not taken, nothing is written, no tool tries it, and the user is told.
TEST_F(ZippedSong, AZipThatWouldUnpackFarBeyondItsSizeIsNoSongAndNoToolTriesIt) {
    RecordingPresenter alerts;
    const std::string path = i_root + "/bomb/Song.zip";
    fs::create_directories(i_root + "/bomb");
    MakePythonZip(path, "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                        "z.writestr('Song.mp3', b'music' * 1000)\n"
                        "with z.open('Song.cdg', 'w', force_zip64=True) as f:\n"
                        "    for _ in range(120): f.write(bytes(1 << 20))\n"
                        "z.close()\n");
    // The archive stays under 1 MB, while its graphics member unpacks to 120 MB.
    ASSERT_LT(fs::file_size(path), 1u << 20);
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    i_songs.push_back(song);
    const FSRef zipRef = RefOf(path);
    ASSERT_EQ(song->SetFileRef(SDB_SongFile_ZIP, &zipRef, true), 0);
    ToolRecorder tools;
    CZipContainer* zip = Open(song);
    EXPECT_FALSE(zip->IsValid());
    // IsTooLarge tells this refusal apart from a missing member.
    EXPECT_TRUE(zip->IsTooLarge());
    EXPECT_EQ(zip->GetDuration(), 0u);
    zip->ExtractSongDuration();
    EXPECT_EQ(song->GetMeta()->GetAsInteger(CharToOSType("drtn")), 0);
    // Extraction answers kFS_TooLarge, and a folder, if one was made at all, stays empty.
    EXPECT_EQ(zip->ExtractFiles(), kFS_TooLarge);
    const std::string folder = zip->GetTempFolder().path;
    EXPECT_TRUE(folder.empty() || Names(folder).empty()) << folder;
    EXPECT_EQ(Role(song, SDB_SongFile_VIDEO).first, "");
    EXPECT_TRUE(tools.Runs().empty());
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() >= 1; }));
    EXPECT_NE(alerts.Shown()[0].find("\u201cSong.zip\u201d would unpack to more than"), std::string::npos)
        << alerts.Shown()[0];
}

// Graphics longer than any song (six hours of CD+G is 155 MB) make no song,
// even in a zip large enough to hold them honestly.
TEST_F(ZippedSong, GraphicsLongerThanAnySongMakeNoSong) {
    RecordingPresenter alerts;
    std::string noise(2u << 20, '\0');
    uint32_t x = 12345;
    // A linear congruential generator fills 2 MB with noise that barely compresses, so the archive
    // really is large.
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    // The cdg member declares 160,000,000 bytes, which is 1,666,666 sectors at 96 bytes each and
    // beyond six hours of graphics.
    CSong* song = SongWithZip(i_root + "/long/Song.zip", {{"Song.mp3", noise}, {"Song.cdg", "g", 160000000}});
    CZipContainer* zip = Open(song);
    EXPECT_FALSE(zip->IsValid());
    EXPECT_TRUE(zip->IsTooLarge());
    zip->ExtractSongDuration();
    EXPECT_EQ(song->GetMeta()->GetAsInteger(CharToOSType("drtn")), 0);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() >= 1; }));
    // The alert names the song without the .zip extension.
    EXPECT_EQ(alerts.Shown()[0], "The zipped song \u201cSong\u201d holds graphics longer than any song: it is not used.");
}

TEST_F(ZippedSong, MemberRolesFollowTheExtension) {
    struct Case {
        const char* ext;
        SDB_SongFileType role;
    } const cases[] = {
        {".mp4", SDB_SongFile_UNPACK},  {".M4V", SDB_SongFile_UNPACK}, {".mp3", SDB_SongFile_AUDIO},
        {".aiff", SDB_SongFile_AUDIO},  {".mov", SDB_SongFile_AUDIO},  {".cdg", SDB_SongFile_VIDEO},
        {".KMA", SDB_SongFile_VIDEO},   {".xml", SDB_SongFile_META},   {".kbp", SDB_SongFile_PROJECT},
        {".txt", SDB_SongFile_PROJECT}, {".zip", SDB_SongFile_NONE},   {".jpg", SDB_SongFile_NONE},
    };
    // Extensions match regardless of case. .mov counts as audio and .txt as a project, while .zip
    // and .jpg get no role.
    for (const Case& c : cases)
        EXPECT_EQ(CZipContainer::ExtToFileType(GetExtension((std::string("a") + c.ext).c_str())), c.role)
            << c.ext;
}

} // namespace
