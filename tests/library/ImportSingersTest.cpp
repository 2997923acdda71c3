// Singers brought in from a dropped "Singers.csv": its encodings, its
// fields, and names that must stay folders inside "Singers".

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "library/LibraryTestSupport.h"
#include "library/SingersCsv.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingQuestion.h"
#include "threads/CDlgProgress.h"

namespace fs = std::filesystem;

namespace {

// The environment is built while this file's statics initialize, before any test runs; the
// variable is never read afterwards.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// These are the keys GetMetaString is given to read back the fields the import stored on a singer.
constexpr UInt32 kKey_Nick = 0x6E69636B;     // 'nick'
constexpr UInt32 kKey_Password = 0x53706173; // 'Spas'

class ImportSingers : public VenueTestHome {
protected:
    // Publishes i_db as the current library for the test. TearDown clears it before the base tears
    // i_db down.
    void SetUp() override {
        VenueTestHome::SetUp();
        CSongDatabase::Set(i_db.get());
    }
    void TearDown() override {
        CSongDatabase::Set(nullptr);
        VenueTestHome::TearDown();
    }
    // Writes the bytes unchanged, so each encoding case hands the import exactly the bytes it
    // built. The Drop folder is created first, under the test's home.
    std::string Drop(const std::string& name, const QByteArray& bytes) {
        const std::string path = i_home + "/Drop/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }
    // Hands the one file to the library as a drop would. A singers file yields no library item, so
    // the tests expect nullptr.
    CPlayListItem* Import(const std::string& path) {
        return i_db->AddToLibrary({*CFileRef(FromUTF8(path)).refP()}, nullptr, true);
    }
    CSinger* Singer(const std::string& name) { return i_db->GetSingerByName(FromUTF8(name)); }
    static std::string Value(CSinger* singer, UInt32 key) { return singer->GetMetaString(key).utf8_cstr(); }
    // A plain password is stored as this digest, so the expected value is computed the same way.
    static std::string Md5(const char* text) { return SuperString(text).md5().utf8_cstr(); }
};

TEST_F(ImportSingers, EveryEncodingAndSpellingGivesTheSameSingers) {
    struct Case {
        const char* file;
        const char* tag;
        // encode turns the shared text into the file's bytes.
        QByteArray (*encode)(const QString&);
    };
    // The file names differ only in letter case, so all four must be recognised as the singers
    // file. Each tag is different, so every file adds five singers under new names: 4 × 5 gives
    // the 20 counted at the end.
    const Case cases[] = {
        {"Singers.csv", "u8", [](const QString& t) { return t.toUtf8(); }},
        {"singers.CSV", "bom8", [](const QString& t) { return QByteArray("\xEF\xBB\xBF") + t.toUtf8(); }},
        {"SINGERS.csv", "le",
         [](const QString& t) {
             // UTF-16 little-endian: an FF FE mark, then each code unit low byte first.
             QByteArray out("\xFF\xFE");
             for (QChar c : t) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
             return out;
         }},
        {"Singers.Csv", "be",
         [](const QString& t) {
             // UTF-16 big-endian: an FE FF mark, then each code unit high byte first.
             QByteArray out("\xFE\xFF");
             for (QChar c : t) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
             return out;
         }},
    };
    // Records any question the import asks. The test expects none.
    RecordingQuestion none(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromUtf8(c.tag);
        // One text mixes CRLF, LF, a blank line, a lone CR and LF-CR line breaks, spaces and tabs
        // around fields, a quoted field holding a comma, a 32-hex-digit digest and a non-ASCII
        // name. Together they make five singers.
        const QString text = "Bob" + tag + " , Bobby , secret\r\n\"Smith" + tag + ", Jane\",J\n\nAnn" + tag +
                             "\rCy" + tag + ",,0123456789abcdef0123456789abcdef\n\rZoë" + tag + "\t,\t\"Zo\"";
        EXPECT_EQ(Import(Drop(c.file, c.encode(text))), nullptr);

        CSinger* bob = Singer("Bob" + std::string(c.tag));
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(Value(bob, kKey_Nick), "Bobby");
        // A plain password is turned into its digest.
        EXPECT_EQ(Value(bob, kKey_Password), Md5("secret"));
        // A comma inside quotes still cuts the name; a quote that lost its
        // partner stays.
        CSinger* smith = Singer("\"Smith" + std::string(c.tag));
        ASSERT_NE(smith, nullptr);
        EXPECT_EQ(Value(smith, kKey_Nick), "Jane\"");
        EXPECT_EQ(Value(smith, kKey_Password), Md5("J"));
        CSinger* ann = Singer("Ann" + std::string(c.tag));
        ASSERT_NE(ann, nullptr);
        // Without a nickname the name stands in for it.
        EXPECT_EQ(Value(ann, kKey_Nick), "Ann" + std::string(c.tag));
        // With no password field, the stored password stays empty.
        EXPECT_EQ(Value(ann, kKey_Password), "");
        // A digest as the export writes it is kept as it is.
        CSinger* cy = Singer("Cy" + std::string(c.tag));
        ASSERT_NE(cy, nullptr);
        EXPECT_EQ(Value(cy, kKey_Password), "0123456789abcdef0123456789abcdef");
        CSinger* zoe = Singer("Zoë" + std::string(c.tag));
        ASSERT_NE(zoe, nullptr);
        // Tabs around the field are trimmed and a matched pair of quotes is removed.
        EXPECT_EQ(Value(zoe, kKey_Nick), "Zo");
    }
    // Five singers a file, the blank lines making none; nothing was asked
    // and no song was added.
    EXPECT_EQ(i_db->i_singerMap.size(), 20u);
    EXPECT_TRUE(none.i_asked.empty());
    // The singers file added no songs.
    EXPECT_EQ(i_db->size(kSize_ALL), 0);
}

// ".." and "../x" try to leave the folder, 300 letters exceed a file-name limit, and ".hidden"
// starts with a dot. Each must still become a folder directly inside Singers.
TEST_F(ImportSingers, NamesThatClimbStayInsideSingers) {
    // 300 bytes is more than the 255 a name may have in common file systems, so the folder name
    // must be shortened.
    const std::string longName(300, 'n');
    const std::string text = "..\n../x\n" + longName + "\n.hidden\n";
    EXPECT_EQ(Import(Drop("Singers.csv", QByteArray::fromStdString(text))), nullptr);
    // Four lines give four singers: none of the odd names is dropped.
    ASSERT_EQ(i_db->i_singerMap.size(), 4u);
    // weakly_canonical resolves "..", so a folder that climbed would show a different parent here.
    const fs::path singers = fs::weakly_canonical(SingersFolder());
    for (auto& [id, singer] : i_db->i_singerMap) {
        const fs::path folder = fs::weakly_canonical(FolderOf(singer));
        EXPECT_EQ(folder.parent_path(), singers) << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_LE(folder.filename().string().size(), 255u) << folder;
    }
    // Nothing was made beside "Singers" or above it.
    EXPECT_FALSE(fs::exists(singers.parent_path() / "x"));
    EXPECT_FALSE(fs::exists(singers.parent_path().parent_path() / "x"));
}

// The import shows a progress dialog of its own over the lines, each line's
// singer named as it is made.
class ProgressUi : public RecordingUi {
public:
    // Each call the import makes is logged into the owner's i_seen, so opens, steps, texts and
    // closes appear in one list in their order.
    class Dialog : public CDlgProgress {
    public:
        explicit Dialog(ProgressUi* ui) : i_uiP(ui) {}
        void Inc(bool, bool, bool) override { i_uiP->i_seen.push_back("step"); }
        void Message(const SuperString& text, bool) override { i_uiP->i_seen.push_back("text " + text.std_str()); }
        void SetMinMax(long min, long max) override {
            i_uiP->i_seen.push_back("range " + std::to_string(min) + ".." + std::to_string(max));
        }

    private:
        ProgressUi* i_uiP;
    };
    // Hands out the same member dialog every time, and logs its name and title.
    CDlgProgress* NewScopeProgress(const char* name, const SuperString& text) override {
        i_seen.push_back(std::string("open ") + name + " / " + text.std_str());
        return &i_dialog;
    }
    void CloseScopeProgress(CDlgProgress*) override { i_seen.push_back("close"); }

    // i_dialog keeps only the pointer to this object and writes to i_seen only when it is called.
    Dialog i_dialog{this};
    std::vector<std::string> i_seen;
};

// Two lines set the range 0..2. Each step comes before the name of the singer it made, and the
// dialog is closed once at the end.
TEST_F(ImportSingers, AProgressDialogNamesEachSingerAsItIsMade) {
    ProgressUi ui;
    CSongDatabase::SetUi(&ui);
    // The second line has only a name, yet it still counts as a step.
    Import(Drop("Singers.csv", QByteArray("Ann,Annie,pw\nBob\n")));
    // The UI is taken back right away, so the lookups below record nothing.
    CSongDatabase::SetUi(nullptr);
    EXPECT_EQ(ui.i_seen, (std::vector<std::string>{"open Importing Singers / Importing Singers", "range 0..2", "step",
                                                   "text Ann", "step", "text Bob", "close"}));
    EXPECT_NE(Singer("Ann"), nullptr);
    EXPECT_NE(Singer("Bob"), nullptr);
}

// Calls the parser directly, with no library involved.
TEST(SingersCsvLines, FieldsAreCutTrimmedAndUnquoted) {
    struct Case {
        const char* bytes;
        std::vector<std::vector<std::string>> lines;
    };
    // Missing fields come back empty. The third field keeps the rest of the line, commas included
    // ("c,d"). Quotes and surrounding blanks are removed, blank lines give nothing, and a leading
    // UTF-8 mark is dropped while "é" stays.
    const Case cases[] = {
        {"", {}},
        {"\r\n\n\r", {}},
        {"a", {{"a", "", ""}}},
        {"a,b", {{"a", "b", ""}}},
        {"a,b,c,d", {{"a", "b", "c,d"}}},
        {"\"a\" ,  \"b\"\t, c \r\n x", {{"a", "b", "c"}, {"x", "", ""}}},
        {"a\n\rb\r\nc", {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}}},
        {"\xEF\xBB\xBF" "a\xC3\xA9,b", {{"a\xC3\xA9", "b", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<SingersCsvLine> lines =
            ParseSingersCsv(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes));
        // The counts are asserted before indexing, so lines[i] and c.lines[i] both exist.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].name.utf8_cstr(), c.lines[i][0]);
            EXPECT_EQ(lines[i].nick.utf8_cstr(), c.lines[i][1]);
            EXPECT_EQ(lines[i].password.utf8_cstr(), c.lines[i][2]);
        }
    }
}

} // namespace
