// Under a German interface the lists named after their type keep English
// file names and are read back under their English names. The language is
// set before the program's first look at it, for this file's tests alone.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/CFileRef.h"
#include "foundation/SystemFacts.h"
#include "library/LibraryTestSupport.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"

namespace {

class German : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("LANGUAGE", "de", 1);
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
    }
};
[[maybe_unused]] auto* const s_german = SONVI_FILE_ENVIRONMENT(new German);
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class GermanLists : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        // German texts for the list names.
        const std::string resources = i_root + "/resources";
        MakeFile(resources + "/de.lproj/Localizable.strings",
                 "\"Tonight\" = \"Heute Abend\";\n\"Favorites\" = \"Favoriten\";\n");
        const char* old = std::getenv("SONVI_RESOURCES");
        if (old && std::filesystem::exists(std::string(old) + "/en.lproj"))
            std::filesystem::copy(std::string(old) + "/en.lproj", resources + "/en.lproj",
                                  std::filesystem::copy_options::recursive);
        Put("SONVI_RESOURCES", resources);
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
    }
};

TEST_F(GermanLists, TonightIsWrittenAndReadInEnglish) {
    ASSERT_FALSE(CFLocaleIsEnglish());
    EXPECT_EQ(CPlayList::GetLocalizedName(kSourceDB_SINGER_PL_TONIGHT).std_str(), "Heute Abend");
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    ASSERT_NE(tonight, nullptr);
    tonight->SetDirty(true);
    ASSERT_EQ(i_db->SavePlayList(nullptr, tonight, nullptr, false, true, CM_Key_NONE, SuperString()), 0);
    EXPECT_TRUE(std::filesystem::exists(FolderOf(ann) + "/Tonight.xml"));
    EXPECT_FALSE(std::filesystem::exists(FolderOf(ann) + "/Heute Abend.xml"));

    // A file that stored the translated name is read under the English one.
    const std::string file = FolderOf(ann) + "/Favorites.xml";
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"),
                 {"-c",
                  "import plistlib, sys\nplistlib.dump({'Playlists': [{'Name': 'Favoriten', 'Playlist ID': 9000, "
                  "'Playlist Type': 8, 'Playlist Items': []}]}, open(sys.argv[1], 'wb'))\n",
                  QString::fromStdString(file)});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0);
    ASSERT_EQ(i_db->LoadLibraryFile(*CFileRef(FromUTF8(file)).refP()), 0);
    CPlayList* read = i_db->GetPlayList(9000);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetName().std_str(), "Favorites");
    delete_CPlayLstP(read);
}

} // namespace
