// The value of a file role: its dictionary form as other programs read it,
// its text form and order, the role list, and the search for a lost file
// beside the song's other files.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileTestTools.h"
#include "foundation/CCFDictionary.h"
#include "foundation/FourCharCodes.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/CSongSiblingSearch.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

const UInt32 kAudioKey = CharToOSType("Sfs0");

class RoleValue : public SongTestHome {
protected:
    // A value of its own, holding the file with the status.
    CData_SongFile* Value(const std::string& path, SDB_SongFileStatusType status = SDB_SongFileStatus_ELSEWHERE) {
        auto* file = new CMetaSongFile(status, CFileRef(SuperString(path.c_str())));
        auto* value = new CData_SongFile(kAudioKey, file);
        file->Release();
        i_values.push_back(value);
        return value;
    }
    void TearDown() override {
        for (CData* value : i_values) value->Release();
        SongTestHome::TearDown();
    }
    // Runs python3 with the script; its exit status must be 0.
    void Python(const char* script, const std::vector<std::string>& args) {
        QStringList list{QStringLiteral("-c"), QString::fromUtf8(script)};
        for (const std::string& arg : args) list << QString::fromStdString(arg);
        QProcess python;
        python.start(QStandardPaths::findExecutable(QStringLiteral("python3")), list);
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }

    std::vector<CData*> i_values;
};

TEST_F(RoleValue, TheDictionaryFormIsAPropertyListOthersRead) {
    const std::string path = i_music + "/Patsy Cline/Crazy.mp3";
    CFDictionaryRef dict = Value(path, SDB_SongFileStatus_MUSIC_FOLDER)->CopyAsDict(true);
    ASSERT_NE(dict, nullptr);
    CCFDictionary wrapped(const_cast<CFMutableDictionaryRef>(dict), false);
    const std::string file = i_root + "/role.plist";
    std::ofstream(file) << wrapped.GetXML().utf8_cstr();
    Python("import plistlib, sys\n"
           "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
           "assert v == {'type': 4, 'path': sys.argv[2], 'file status': 2}, v\n"
           "plistlib.dump({'type': 4, 'path': sys.argv[2]}, open(sys.argv[1], 'wb'))\n",
           {file, path});

    // One written without a status reads back as a file referenced in place.
    std::ifstream in(file);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CCFDictionary back(SuperString(xml.c_str()), false);
    CData* read = CMetaManager::GetTraits(kAudioKey)->NewCData(back.Get());
    ASSERT_NE(read, nullptr);
    i_values.push_back(read);
    auto* role = dynamic_cast<CData_SongFile*>(read);
    ASSERT_NE(role, nullptr);
    CFileRef ref;
    SDB_SongFileStatusType status = SDB_SongFileStatus_NONE;
    role->GetFileRef(&ref, &status);
    EXPECT_EQ(status, SDB_SongFileStatus_ELSEWHERE);
    EXPECT_EQ(std::string(ref.path().utf8_cstr()), path);
    // The value holds the one reference to its file; the reader kept none.
    EXPECT_EQ(role->GetRetainCount(), 1);
    EXPECT_EQ(role->Get()->GetRetainCount(), 1);
    EXPECT_EQ(role->Get()->GetCData(), role);
}

// A value holds one reference to its file and none more to itself, however
// the file comes in: Set, a copy from another value, or a dictionary read
// over the file it holds. Each file it lets go keeps only its other holders'.
TEST_F(RoleValue, ReplacingTheFileMovesOneReferenceAndAddsNoneToTheValue) {
    auto* role = new CData_SongFile(kAudioKey, nullptr);
    i_values.push_back(role);
    auto* first =
        new CMetaSongFile(SDB_SongFileStatus_ELSEWHERE, CFileRef(SuperString((i_root + "/first.mp3").c_str())));
    EXPECT_TRUE(role->Set(first));
    EXPECT_EQ(role->GetRetainCount(), 1);
    EXPECT_EQ(first->GetRetainCount(), 2); // its maker's and the value's
    EXPECT_EQ(first->GetCData(), role);
    // The same file again changes nothing and takes nothing.
    EXPECT_FALSE(role->Set(first));
    EXPECT_EQ(role->GetRetainCount(), 1);
    EXPECT_EQ(first->GetRetainCount(), 2);

    // Copied into a value that held another file: both hold this one, the
    // other file is let go, neither value holds itself twice.
    CData_SongFile* copy = Value(i_root + "/other.mp3");
    CMetaSongFile* other = copy->Get();
    other->Retain(); // the test's, to watch it after the value lets go
    copy->CopyValueFrom(role);
    EXPECT_EQ(copy->Get(), first);
    EXPECT_EQ(copy->GetRetainCount(), 1);
    EXPECT_EQ(first->GetRetainCount(), 3);
    EXPECT_EQ(other->GetRetainCount(), 1);

    // A dictionary read over the file the value held.
    CFDictionaryRef dict = Value(i_root + "/third.mp3", SDB_SongFileStatus_TEMP)->CopyAsDict(true);
    ASSERT_NE(dict, nullptr);
    role->SetFromDict(dict);
    CFRelease(dict);
    EXPECT_EQ(role->GetRetainCount(), 1);
    ASSERT_NE(role->Get(), first);
    EXPECT_EQ(role->Get()->GetRetainCount(), 1);
    EXPECT_EQ(role->Get()->GetCData(), role);
    EXPECT_EQ(role->Get()->GetStatus(), SDB_SongFileStatus_TEMP);
    EXPECT_EQ(first->GetRetainCount(), 2);

    other->Release();
    first->Release();
}

TEST_F(RoleValue, CaseVariantsAreTwoFilesThatSortTogether) {
    CData_SongFile* upper = Value(i_music + "/Song.mp3");
    CData_SongFile* other = Value(i_music + "/Other.mp3");
    CData_SongFile* lower = Value(i_music + "/song.mp3");
    CData_SongFile* again = Value("Song.mp3", SDB_SongFileStatus_MUSIC_FOLDER);
    // By name: C++20 would also weigh the reversed form of ==.
    EXPECT_FALSE(upper->operator==(*lower));
    // A file in the music folder shows, and compares by, its relative path.
    EXPECT_TRUE(upper->operator==(*again));
    EXPECT_EQ(std::string(upper->GetCachedStr().utf8_cstr()), "Song.mp3");
    EXPECT_EQ(std::string(Value("/elsewhere/Song.mp3")->GetCachedStr().utf8_cstr()), "/elsewhere/Song.mp3");

    std::vector<CData_SongFile*> sorted{upper, other, lower};
    std::sort(sorted.begin(), sorted.end(), [](CData_SongFile* a, CData_SongFile* b) { return *a < *b; });
    EXPECT_EQ(sorted.front(), other);
    EXPECT_TRUE(*sorted[1] < *sorted[2]);
    EXPECT_FALSE(*sorted[2] < *sorted[1]);
}

TEST_F(RoleValue, APathThatCannotBeHadIsEmpty) {
    ustring path = FromUTF8("stale").utf8();
    EXPECT_TRUE(Value("")->GetPath(&path)->empty());
    ustring full;
    EXPECT_EQ(*Value(i_root + "/x.mp3")->GetPath(&full), FromUTF8(i_root + "/x.mp3").utf8());
}

TEST_F(RoleValue, TheRoleListHoldsTheStoredRolesInWalkOrder) {
    EXPECT_EQ(g_sftVec, (std::vector<SDB_SongFileType>{SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP,
                                                        SDB_SongFile_AUDIO_CACHE, SDB_SongFile_VIDEO_CACHE,
                                                        SDB_SongFile_META, SDB_SongFile_PROJECT, SDB_SongFile_LAUNCH}));
}

TEST_F(RoleValue, ALostFileIsFoundBesideTheSongsOtherFilesAndStored) {
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    const std::string audio = MakeFile(i_music + "/Patsy Cline/Crazy.mp3");
    const std::string graphics = MakeFile(i_music + "/Patsy Cline/Crazy.CDG");
    song->SetCFile(SDB_SongFile_AUDIO, CFileRef(SuperString(audio.c_str())), true, false);
    song->SetCFile(SDB_SongFile_VIDEO, CFileRef(SuperString((i_music + "/Old/Crazy.cdg").c_str())), true, false);

    FSRef found;
    ASSERT_EQ(song->GetFileRef(SDB_SongFile_VIDEO, &found), 0);
    EXPECT_EQ(found, RefOf(graphics));
    CFileRef stored;
    ASSERT_EQ(song->GetFileRef_direct(SDB_SongFile_VIDEO, &stored), 0);
    EXPECT_EQ(std::string(stored.path().utf8_cstr()), graphics);

    // With the no-search flag a lost file stays lost: the path rewriter's
    // miss is the answer.
    song->SetCFile(SDB_SongFile_PROJECT, CFileRef(SuperString((i_music + "/Gone/Crazy.ktp").c_str())), true, false);
    MakeFile(i_music + "/Patsy Cline/Crazy.ktp");
    song->SetNoSearch(true);
    EXPECT_EQ(song->GetFileRef(SDB_SongFile_PROJECT, nullptr), -2112);
    song->Dispose();
}

TEST_F(RoleValue, TheSearchAlsoTriesTheNameTheLostFileHad) {
    auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
    const std::string audio = MakeFile(i_root + "/disc/Track01.mp3");
    const std::string graphics = MakeFile(i_root + "/disc/Crazy.cdg");
    song->SetCFile(SDB_SongFile_AUDIO, CFileRef(SuperString(audio.c_str())), true, false);
    song->SetCFile(SDB_SongFile_VIDEO, CFileRef(SuperString((i_root + "/moved/Crazy.cdg").c_str())), true, false);

    FSRef found;
    CSongSiblingSearch search(song, SDB_SongFile_VIDEO, &found, true);
    EXPECT_EQ(std::string(search.GetStoredName().utf8_cstr()), "Crazy.cdg");
    EXPECT_FALSE(search.Try(SDB_SongFile_ZIP));
    ASSERT_TRUE(search.Try(SDB_SongFile_AUDIO));
    EXPECT_EQ(found, RefOf(graphics));
    song->Dispose();
}

} // namespace
