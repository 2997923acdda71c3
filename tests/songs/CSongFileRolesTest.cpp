// A song's file roles: where each file lies decides its status, the CD roles
// land in the audio and video roles, and only a real change of the audio,
// video or zip file marks the library dirty.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
#include "playlists/CPlayList.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The song's name matters: StatusChanges counts only reasons naming <<Crazy>>.
class FileRoles : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_songP = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songP->SetName(SuperString("Crazy"));
    }
    void TearDown() override {
        i_songP->Dispose();
        SongTestHome::TearDown();
    }
    CFileRef File(const std::string& path) {
        MakeFile(path);
        return CFileRef(SuperString(path.c_str()));
    }
    std::string TempFolder() {
        FSRef temp;
        EXPECT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
        std::string path;
        EXPECT_EQ(FSRefMakePath(temp, &path), 0);
        return path;
    }
    // Counts the reasons the database recorded for this song's file status changes, matched by
    // exact text.
    size_t StatusChanges() {
        size_t count = 0;
        for (const std::string& reason : i_dbP->i_reasons)
            if (reason == "file status changed on <<Crazy>>") ++count;
        return count;
    }

    CSong* i_songP = nullptr;
};

// A path with no mark stays relative and is still rated as in the music folder. The CD roles land
// in the audio and video roles with the on-CD status.
TEST_F(FileRoles, WhereTheFileLiesGivesTheStatus) {
    struct Case {
        SDB_SongFileType role;
        std::string path; // "@music", "@temp", "@cache" and "@home" stand for those folders
        SDB_SongFileType storedRole;
        SDB_SongFileStatusType status;
    } const cases[] = {
        {SDB_SongFile_AUDIO, "Patsy Cline/Crazy.mp3", SDB_SongFile_AUDIO, SDB_SongFileStatus_MUSIC_FOLDER},
        {SDB_SongFile_VIDEO, "@music/Patsy Cline/Crazy.cdg", SDB_SongFile_VIDEO, SDB_SongFileStatus_MUSIC_FOLDER},
        {SDB_SongFile_VIDEO_CD, "@home/cd/Track 7.cdg", SDB_SongFile_VIDEO, SDB_SongFileStatus_ON_CD},
        {SDB_SongFile_AUDIO_CD, "@home/cd/Track 7.wav", SDB_SongFile_AUDIO, SDB_SongFileStatus_ON_CD},
        {SDB_SongFile_ZIP, "@home/Music/iTunes/iTunes Media/Crazy.zip", SDB_SongFile_ZIP, SDB_SongFileStatus_ITUNES},
        {SDB_SongFile_UNPACK, "@temp/1234/Crazy", SDB_SongFile_UNPACK, SDB_SongFileStatus_TEMP},
        {SDB_SongFile_AUDIO_CACHE, "@cache/Patsy Cline/Crazy.pcm", SDB_SongFile_AUDIO_CACHE,
         SDB_SongFileStatus_CACHE},
        {SDB_SongFile_META, "@home/Downloads/Crazy.xml", SDB_SongFile_META, SDB_SongFileStatus_ELSEWHERE},
        // A folder whose name only begins like the music folder's is elsewhere.
        {SDB_SongFile_PROJECT, "@music Old/Crazy.ktp", SDB_SongFile_PROJECT, SDB_SongFileStatus_ELSEWHERE},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        // The mark is replaced only as a prefix, so "@music Old" becomes the music folder's path
        // plus " Old", which is a sibling folder.
        for (auto [mark, folder] : {std::pair<std::string, std::string>{"@music", i_music},
                                    {"@temp", TempFolder()}, {"@cache", i_cache}, {"@home", i_home}})
            if (path.rfind(mark, 0) == 0) path = folder + path.substr(mark.size());
        SCOPED_TRACE(path);
        // Only absolute paths get a file made; the relative path is stored as given, as the path
        // check below shows.
        if (path[0] == '/') MakeFile(path);
        CFileRef ref{SuperString(path.c_str())};
        i_songP->SetCFile(c.role, ref, true, false);
        EXPECT_EQ(i_songP->GetFileStatus(c.storedRole), c.status);
        CFileRef stored;
        SDB_SongFileStatusType status = SDB_SongFileStatus_NONE;
        EXPECT_EQ(i_songP->GetFileRef_direct(c.storedRole, &stored, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::string(stored.path().utf8_cstr()), path);
        EXPECT_TRUE(i_songP->GetMeta()->ContainsKey(SongFileTypeToMeta(c.storedRole)));
    }
    // The video CD key is never written; the CD graphics file is kept under the video role's key.
    EXPECT_FALSE(i_songP->GetMeta()->ContainsKey(CharToOSType("Sfs7")));
    EXPECT_TRUE(i_songP->GetMeta()->ContainsKey(CharToOSType("Sfs1")));

    // Relative and full forms of the stored paths.
    i_songP->SetCFile(SDB_SongFile_VIDEO_CACHE, File(i_music + "/Patsy Cline/Crazy.cdg"), true, false);
    ustring relative, full;
    EXPECT_EQ(*i_songP->GetFilePath_Relative(SDB_SongFile_VIDEO_CACHE, &relative),
              FromUTF8("Patsy Cline/Crazy.cdg").utf8());
    ASSERT_TRUE(i_songP->GetFilePath_Full(SDB_SongFile_AUDIO, &full));
    // The audio role still holds the CD wav stored by the loop above.
    EXPECT_EQ(std::string(full.begin(), full.end()), i_home + "/cd/Track 7.wav");
    i_songP->SetFilePath(SDB_SongFile_LAUNCH, &relative);
    ASSERT_TRUE(i_songP->GetFilePath_Full(SDB_SongFile_LAUNCH, &full));
    EXPECT_EQ(std::string(full.begin(), full.end()), i_music + "/Patsy Cline/Crazy.cdg");
    UInt32 ext = 0;
    EXPECT_TRUE(i_songP->If_GetFileExt_Relative(SDB_SongFile_VIDEO_CACHE, &ext));
    EXPECT_EQ(ext, CharToOSType(".cdg"));
    // Nothing was stored in the temp zip role, so no extension is found.
    EXPECT_FALSE(i_songP->If_GetFileExt_Relative(SDB_SongFile_TEMP_ZIP, &ext));

    // Clearing a role takes its key away.
    i_songP->SetCFile(SDB_SongFile_META, CFileRef(), true, false);
    EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_META), SDB_SongFileStatus_NONE);
    // A cleared role has no stored file, and the lookup fails with -43.
    EXPECT_EQ(i_songP->GetFileRef_direct(SDB_SongFile_META, nullptr), -43);
}

TEST_F(FileRoles, OnlyARealChangeOfTheMainFilesMarksTheLibraryDirty) {
    CFileRef audio = File(i_music + "/Crazy.mp3");
    i_songP->SetCFile(SDB_SongFile_AUDIO, audio, true, false);
    EXPECT_EQ(StatusChanges(), 1u);
    // The same file with the same status changes nothing...
    i_songP->SetCFile(SDB_SongFile_AUDIO, audio, true, false);
    EXPECT_EQ(StatusChanges(), 1u);
    // ...unless the comparison is skipped.
    i_songP->SetCFile(SDB_SongFile_AUDIO, audio, false, true);
    EXPECT_EQ(StatusChanges(), 2u);
    // Files of the other roles never mark it.
    i_songP->SetCFile(SDB_SongFile_AUDIO_CACHE, File(i_cache + "/Crazy.pcm"), true, false);
    EXPECT_EQ(StatusChanges(), 2u);

    // Once the song is zipped, its zip marks the library and its video not.
    i_songP->SetCFile(SDB_SongFile_ZIP, File(i_music + "/Crazy.zip"), true, false);
    EXPECT_EQ(StatusChanges(), 3u);
    i_songP->SetCFile(SDB_SongFile_VIDEO, File(i_music + "/Crazy.cdg"), true, false);
    i_songP->SetCFile(SDB_SongFile_AUDIO, File(i_music + "/Crazy 2.mp3"), true, false);
    EXPECT_EQ(StatusChanges(), 3u);
    EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_MUSIC_FOLDER);

    // Nor does anything while the song is being added to the library.
    i_songP->SetAddingToLib(true);
    i_songP->SetCFile(SDB_SongFile_ZIP, File(i_music + "/Other.zip"), true, false);
    EXPECT_EQ(StatusChanges(), 3u);
}

TEST_F(FileRoles, TheSongsOfAKaraokeDiscFormatMarkNothing) {
    CPlayList disc(i_dbP.get(), kSourceDB_CD, "", 55);
    disc.SetDiscFormat(reinterpret_cast<CDVD*>(&disc)); // only its presence counts
    i_dbP->AddPlayList(&disc);
    // plID 55 ties the song to the disc list, whose disc format makes its files mark nothing.
    i_songP->GetMeta()->SetValue(CharToOSType("plID"), 55L);
    i_songP->SetCFile(SDB_SongFile_VIDEO_CD, File(i_home + "/vcd/Track 1.mpg"), true, false);
    EXPECT_EQ(StatusChanges(), 0u);
    i_dbP->RemovePlayList(&disc);
}

TEST_F(FileRoles, AFileTakenOffACDIsAnAlertUnlessTheSongIsADiscImage) {
    const std::string other = MakeFile(i_music + "/Crazy.cdg");
    const struct {
        const char* format; // 'Frmt'; null for none
        bool clear;         // else another file takes the CD's place
        std::string alert;  // empty for none
    } rows[] = {
        {nullptr, true, "CF_ASSERT Fail: Setting CD file status to empty!"},
        {".bin", true, ""},
        {"RBIN", true, ""},
        {nullptr, false, "CF_ASSERT Fail: Trying to tell a CD that it's not a CD.  <<" + other + ">>"},
    };
    // Each row first puts the video back on the CD with both flags false, so every row starts from
    // the on-CD status.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.alert);
        RecordingPresenter alerts;
        i_songP->SetCFile(SDB_SongFile_VIDEO_CD, File(i_home + "/cd/Track 7.cdg"), false, false);
        ASSERT_EQ(i_songP->GetFileStatus(SDB_SongFile_VIDEO), SDB_SongFileStatus_ON_CD);
        // A 'Frmt' of ".bin" or "RBIN" silences the alert; with no format, both clearing and
        // replacing the CD file raise their own alert.
        if (row.format)
            i_songP->GetMeta()->SetValue(CharToOSType("Frmt"), row.format);
        else
            i_songP->GetMeta()->DeleteData(CharToOSType("Frmt"), false);
        i_songP->SetCFile(SDB_SongFile_VIDEO, row.clear ? CFileRef() : CFileRef(FromUTF8(other)), false, false);
        // The alert does not stop the change.
        EXPECT_EQ(i_songP->GetFileStatus(SDB_SongFile_VIDEO),
                  row.clear ? SDB_SongFileStatus_NONE : SDB_SongFileStatus_MUSIC_FOLDER);
        EXPECT_EQ(alerts.Shown(), row.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.alert});
    }
}

TEST_F(FileRoles, ANewFileResetsTheDetectedFormatOfALibrarySong) {
    CSongMeta* meta = i_songP->GetMeta();
    meta->SetValue(CharToOSType("Frmt"), ".MP3");
    meta->SetValue(CharToOSType("Msng"), true);
    // The stored ".MP3" comes back as the code for ".mp3".
    EXPECT_EQ(i_songP->GetFileType(true), CharToOSType(".mp3"));
    EXPECT_TRUE(i_songP->IsMissing());
    // A new audio file erases the detected format and the missing flag.
    i_songP->SetCFile(SDB_SongFile_AUDIO, File(i_music + "/Crazy.mp3"), true, false);
    EXPECT_FALSE(meta->ContainsKey(CharToOSType("Frmt")));
    EXPECT_FALSE(i_songP->IsMissing());
    meta->SetValue(CharToOSType("Frmt"), "--");
    // The format "--" is read as 0xFFFFFFFF.
    EXPECT_EQ(i_songP->GetFileType(false), 0xFFFFFFFFu);
}

TEST_F(FileRoles, TheRoleTablesNameEachRole) {
    struct Row {
        SDB_SongFileType role;
        const char* key;
        const char* logName;
        const char* ext;
    } const rows[] = {
        {SDB_SongFile_AUDIO, "Sfs0", "Audio ", ".mp3"},     {SDB_SongFile_VIDEO, "Sfs1", "Video ", ".cdg"},
        {SDB_SongFile_ZIP, "Sfs2", "Zip   ", ".zip"},       {SDB_SongFile_AUDIO_CACHE, "Sfs3", "AudCsh", ".pcm"},
        {SDB_SongFile_VIDEO_CACHE, "Sfs4", "VidCsh", ".cdg"}, {SDB_SongFile_META, "Sfs5", "Meta  ", ".xml"},
        {SDB_SongFile_PROJECT, "Sf10", "Proj  ", ".ktp"},   {SDB_SongFile_LAUNCH, "Sf11", "Launch", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(SongFileTypeToMeta(row.role), CharToOSType(row.key));
        EXPECT_EQ(MetaToSongFileType(CharToOSType(row.key)), row.role);
        // Log names are padded to six characters; the launch role has no extension.
        EXPECT_STREQ(SFT_To_Name(row.role), row.logName);
        SuperString name("Crazy");
        AppendFileExtension(row.role, &name);
        EXPECT_EQ(std::string(name.utf8_cstr()), std::string("Crazy") + row.ext);
    }
    // The video CD key maps to its role in this direction only; storing a CD file writes the video
    // key instead.
    EXPECT_EQ(MetaToSongFileType(CharToOSType("Sfs7")), SDB_SongFile_VIDEO_CD);
    // Keys match by exact characters and case, so near misses such as "sfs1" map to no role.
    for (const char* other : {"name", "Sfsx", "Sf1x", "sfs1", "Sfx1"})
        EXPECT_EQ(MetaToSongFileType(CharToOSType(other)), SDB_SongFile_NONE) << other;
    EXPECT_STREQ(SFT_To_Name(SDB_SongFile_NONE), "None  ");
}

} // namespace
