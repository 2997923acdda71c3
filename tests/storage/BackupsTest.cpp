// The song stores' backups: pruning by age (as a table over a list whose
// dates and clock the test sets, and over a real folder), the renaming of
// older spellings of file names, and the restores at start-up.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/ModifierKeys.h"
#include "library/LibraryTestSupport.h"
#include "platform/cf/CFDate.h"
#include "playlists/VenueTestHome.h"
#include "storage/SDB_Backups.h"
#include "storage/SDB_Files.h"
#include "support/FileEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The pointer is never read; only the registration its initializer performs matters, and
// [[maybe_unused]] keeps the otherwise unused name from drawing a warning.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Items of given ages (seconds before the clock; negative: after it), some
// hidden, newest first as the folder list keeps them.
class SimulatedList : public CDatedItemList {
public:
    // One entry of the list: age is seconds before kNow, hidden marks a file the pruner should
    // treat as invisible, and deleted is set only by DeleteCurrent.
    struct Item {
        double age;
        bool hidden;
        bool deleted = false;
    };
    explicit SimulatedList(std::vector<Item> items) : i_items(std::move(items)) {
        // Ascending age puts the newest first, as the folder list keeps them; a negative (future)
        // age sorts ahead of all. Stable, so equal ages keep their given order: {30, 10, 20}
        // becomes {10, 20, 30}.
        std::stable_sort(i_items.begin(), i_items.end(), [](const Item& a, const Item& b) { return a.age < b.age; });
    }
    // An empty list fails to load, which is how the "nothing" case gets zero steps and nothing
    // kept.
    bool Load() override { return !i_items.empty(); }
    size_t Count() override { return i_items.size(); }
    bool IsSimulated() override { return true; }
    void Begin() override { i_pos = 0; }
    void Next() override { ++i_pos; }
    bool AtEnd() override { return i_pos >= i_items.size(); }
    bool IsHidden() override { return i_items[i_pos].hidden; }
    // The date is derived from the fixed clock, so an age of 10 reads as 799999990 and an age of
    // -500 lies after Now().
    double CurrentDate() override { return kNow - i_items[i_pos].age; }
    // Marks the item and moves past it itself, so a caller that also called Next after a deletion
    // would skip the following item.
    void DeleteCurrent() override { i_items[i_pos++].deleted = true; }
    double Now() override { return kNow; }
    // The ages of the items kept, newest first.
    std::vector<double> Kept() const {
        std::vector<double> ages;
        for (const Item& item : i_items)
            if (!item.deleted) ages.push_back(item.age);
        return ages;
    }

    // A fixed clock keeps every case independent of the real time.
    static constexpr double kNow = 800000000.0;

private:
    std::vector<Item> i_items;
    size_t i_pos = 0;
};

// A month is a twelfth of a 365-day year: 31536000 / 12 = 2628000 seconds.
constexpr double kMinute = 60, kHour = 3600, kDay = 86400, kWeek = 604800, kMonth = 2628000;

// The table pins the tiers: ages under a minute share bucket 0, each minute of the first hour has
// its own (3599 is 59), each hour of the next day one of 60 to 83, then days from 84, weeks from
// 91, months from 95 to 106; beyond that -2, and a future date -1.
TEST(BackupPruning, BucketsByAge) {
    struct Case {
        double age;
        int bucket;
    } cases[] = {
        {0, 0},          {10, 0},          {59.5, 0},   {kMinute, 1},         {3599, 59},
        {kHour, 60},     {2 * kHour - 1, 60}, {kHour + kDay - 1, 83}, {kHour + kDay, 84},
        {kHour + kDay + kWeek, 91},
        // The part of the weekly tier's span that its four weeks leave over
        // joins the first monthly bucket.
        {kHour + kDay + kWeek + 4 * kWeek + 10, 95},
        {kHour + kDay + kWeek + kMonth, 95},
        {kHour + kDay + kWeek + kMonth + 31536000 - 1, 106},
        {404 * kDay, -2},
        {-5, -1},
    };
    // The clock and the date differ by exactly the case's age, so only the age decides the bucket.
    for (const Case& c : cases) EXPECT_EQ(BackupBucket(1000000000.0, 1000000000.0 - c.age), c.bucket) << c.age;
}

TEST(BackupPruning, KeepsTheNewestOfEachBucket) {
    struct Case {
        const char* what;
        std::vector<SimulatedList::Item> items;
        std::vector<double> kept;
    } cases[] = {
        {"three in the first minute", {{10, false}, {20, false}, {30, false}}, {10}},
        {"an hour old starts the hourly tier", {{3590, false}, {3600, false}, {3610, false}}, {3590, 3600}},
        {"invisible files go and keep no bucket", {{5, true}, {15, false}, {70, true}}, {15}},
        {"404 days go even alone", {{404 * kDay, false}}, {}},
        {"a future date costs no other", {{-500, false}, {10, false}, {2 * kDay, false}}, {-500, 10, 2 * kDay}},
        {"one per day in the daily tier",
         {{kHour + kDay + 100, false}, {kHour + kDay + 200, false}, {kHour + 2 * kDay + 100, false}},
         {kHour + kDay + 100, kHour + 2 * kDay + 100}},
        {"nothing", {}, {}},
    };
    for (Case& c : cases) {
        SimulatedList list(c.items);
        int steps = 0;
        // The callback is the per-step hook; returning 0 lets pruning go on, and counting its
        // calls checks one step per item, hidden ones included.
        PruneDatedList(list, [&] {
            ++steps;
            return 0;
        });
        // In the hourly case 3590 falls in bucket 59 while 3600 and 3610 both fall in 60, so the
        // newer 3600 is kept and 3610 goes.
        EXPECT_EQ(list.Kept(), c.kept) << c.what;
        EXPECT_EQ(steps, int(c.items.size())) << c.what;
    }
}

// A step that returns nonzero ends the pruning by throwing that status, and the expected list
// shows no item was deleted first.
TEST(BackupPruning, AStoppedTaskEndsThePruning) {
    SimulatedList list({{10, false}, {20, false}, {30, false}});
    EXPECT_EQ(ThrownOf([&] { PruneDatedList(list, [] { return -128; }); }), -128);
    EXPECT_EQ(list.Kept(), (std::vector<double>{10, 20, 30}));
}

class Backups : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        // Created here because the tests write backups and tables straight into the library
        // folder.
        i_folder = LibraryFolder();
        fs::create_directories(i_folder);
    }
    void TearDown() override {
        // The presenter is a local of each test, so it is unregistered before the fixture ends
        // rather than left pointing at a destroyed object.
        SetRestoreQuestions(nullptr);
        VenueTestHome::TearDown();
    }
    // A file with the content, its modification time age seconds before
    // the clock.
    static void MakeFile(const std::string& path, const std::string& content, double clock = 0, double age = 0) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << content;
        if (clock != 0) {
            // clock is in Core Foundation absolute time, counted from 2001; adding 978307200
            // seconds converts it to Unix time, so clock - 60 gives a file a minute old.
            const double unix = clock - age + 978307200.0;
            struct utimbuf times{time_t(unix), time_t(unix)};
            ASSERT_EQ(::utime(path.c_str(), &times), 0);
        }
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        // Sorted so the result compares to a written list; without an error_code the iterator
        // throws if the folder is missing.
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static FSRef Ref(const std::string& path) { return *CFileRef(FromUTF8(path)).refP(); }

    std::string i_folder;
};

// Expected result: Songs 2 shares the first minute with the newer Songs 1, the hidden file goes,
// Songs 3 holds an hourly bucket, and 500 days is past the 404-day limit.
TEST_F(Backups, AFolderPrunedByTheFilesDates) {
    const std::string backups = i_folder + "/Songs.vtd [Backups]";
    const double clock = CFAbsoluteTimeGetCurrent();
    MakeFile(backups + "/Songs 1.vtd", "1", clock, 10);
    MakeFile(backups + "/Songs 2.vtd", "2", clock, 20);
    MakeFile(backups + "/.hidden", "h", clock, 5);
    MakeFile(backups + "/Songs 3.vtd", "3", clock, 2 * kHour);
    MakeFile(backups + "/Songs 4.vtd", "4", clock, 500 * kDay);
    CDatedItemList_FSRef list(CFileRef(FromUTF8(backups)), clock);
    ASSERT_TRUE(list.Load());
    // The count includes the hidden file; only pruning tells hidden items apart.
    EXPECT_EQ(list.Count(), 5u);
    PruneDatedList(list, nullptr);
    // Deleted files go on the deletion queue's worker.
    const std::vector<std::string> kept{"Songs 1.vtd", "Songs 3.vtd"};
    // Polled because the deletions finish on a worker, not within PruneDatedList.
    EXPECT_TRUE(PumpUntil([&] { return Names(backups) == kept; }, 30)) << ::testing::PrintToString(Names(backups));
}

// star is the wanted name with both changes applied; when two older spellings exist, only the
// first is renamed and the other stays as it was.
TEST_F(Backups, OlderSpellingsOfANameAreRenamed) {
    const std::string star = "A\xEF\xB9\xA1" "B_";
    struct Case {
        const char* what;
        std::vector<std::string> present;
        std::string wanted;
        std::vector<std::string> after;
    } cases[] = {
        {"asterisk", {"A*B"}, "A\xEF\xB9\xA1" "B", {"A\xEF\xB9\xA1" "B"}},
        {"final period", {"Bob."}, "Bob_", {"Bob_"}},
        {"both changes: the third spelling", {"A*B."}, star, {star}},
        {"the first spelling wins", {"A*B.", "A*B_"}, star, {"A*B.", star}},
        {"nothing to rename", {"Plain"}, "Plain", {"Plain"}},
        {"no older spelling", {}, "Bob_", {}},
    };
    for (const Case& c : cases) {
        const std::string folder = i_folder + "/names";
        // Each case starts from an empty folder so names from an earlier case cannot match.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& name : c.present) MakeFile(folder + "/" + name, name);
        EXPECT_EQ(UpgradeName(Ref(folder), FromUTF8(c.wanted)), 0) << c.what;
        std::vector<std::string> after = c.after;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(Names(folder), after) << c.what;
    }
}

// Answers the chooser and the OK/Cancel questions from a script.
class ScriptedPresenter : public CRestoreQuestions {
public:
    void ShowMessage(const std::string& text, const std::string&) override { i_messages.push_back(text); }
    // Records each list offered and answers from the script front to back; -1 once the script is
    // used up.
    int SelectFromList(const std::string&, const std::string&, const std::vector<std::string>& lines) override {
        i_offered.push_back(lines);
        if (i_choices.empty()) return -1;
        const int choice = i_choices.front();
        i_choices.erase(i_choices.begin());
        return choice;
    }
    // Records only the title and gives the scripted answer, true unless a test changes i_okB.
    bool OkCancel(const std::string& title, const std::string&, const std::string&, bool) override {
        i_questions.push_back(title);
        return i_okB;
    }
    std::vector<int> i_choices;
    bool i_okB = true;
    std::vector<std::vector<std::string>> i_offered;
    std::vector<std::string> i_questions;
    std::vector<std::string> i_messages;
};

// Other.vtd is not offered, since only files named after the table count: two lines, and choice 0
// is the newest.
TEST_F(Backups, RestoringTheSongTable) {
    ScriptedPresenter presenter;
    SetRestoreQuestions(&presenter);
    // No backups: false, and nothing is asked.
    EXPECT_FALSE(i_db->RestoreBackup(0));
    EXPECT_TRUE(presenter.i_offered.empty());

    const std::string backups = i_folder + "/Songs.vtd [Backups]";
    const double now = CFAbsoluteTimeGetCurrent();
    MakeFile(backups + "/Songs 12.vtd", "newest", now, 60);
    MakeFile(backups + "/Songs 3.vtd", "older", now, 7200);
    MakeFile(backups + "/Other.vtd", "not a backup", now, 30);
    presenter.i_choices = {0};
    ASSERT_TRUE(i_db->RestoreBackup(0));
    ASSERT_EQ(presenter.i_offered.size(), 1u);
    EXPECT_EQ(presenter.i_offered[0].size(), 2u);
    std::ifstream restored(i_folder + "/Songs.vtd");
    std::string content;
    restored >> content;
    EXPECT_EQ(content, "newest");
    EXPECT_EQ(RestoredTableName(SuperString("Songs.vtd")), SuperString("Songs.vtd"));
}

TEST_F(Backups, OnlyASoundStoreArchiveIsRestored) {
    ScriptedPresenter presenter;
    SetRestoreQuestions(&presenter);
    const std::string backups = i_folder + "/Songs.vsql [Backups]";
    fs::create_directories(backups);
    // Archives as an outside writer makes them, entries named as given.
    auto zip = [&](const std::string& archive, const std::string& entries) {
        QStringList args{"-c", "import zipfile, sys\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "for name in sys.argv[2:]: z.writestr(name, 'store')\n"
                               "z.close()\n",
                         QString::fromStdString(backups + "/" + archive)};
        // Entries are split on spaces, so "Songs.vsql ../x" makes two entries.
        args += QString::fromStdString(entries).split(' ', Qt::SkipEmptyParts);
        QProcess tool;
        tool.start("python3", args);
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    };
    const double now = CFAbsoluteTimeGetCurrent();
    // Newest first: one that reaches outside its folder, one without the
    // store, a damaged one, then the sound one.
    zip("Songs 4.zip", "Songs.vsql ../x");
    zip("Songs 3.zip", "x");
    MakeFile(backups + "/Songs 2.zip", "not a zip");
    zip("Songs 1.zip", "Songs.vsql");
    // The times fix the listing order to 4, 3, 2, 1, newest first.
    for (auto [name, age] : {std::pair{"Songs 4.zip", 10.0}, {"Songs 3.zip", 20.0}, {"Songs 2.zip", 30.0},
                             {"Songs 1.zip", 40.0}}) {
        const double unix = now - age + 978307200.0;
        struct utimbuf times{time_t(unix), time_t(unix)};
        ASSERT_EQ(::utime((backups + "/" + name).c_str(), &times), 0);
    }
    // Four choices of 0: each time the top line, which is the next archive in age.
    presenter.i_choices = {0, 0, 0, 0};
    ASSERT_TRUE(i_db->RestoreBackup(1));
    // The three bad archives were refused and the list shown again, each
    // time without the one just refused.
    ASSERT_EQ(presenter.i_offered.size(), 4u);
    // The offered list shrinks 4, 3, 2, 1 as each refused archive is removed from it.
    for (size_t shown = 0; shown < 4; ++shown) EXPECT_EQ(presenter.i_offered[shown].size(), 4 - shown);
    EXPECT_EQ(presenter.i_messages.size(), 3u);
    // The "../x" entry must not be written into the library folder or its parent.
    EXPECT_FALSE(fs::exists(i_folder + "/x"));
    EXPECT_FALSE(fs::exists(fs::path(i_folder).parent_path() / "x"));
    std::ifstream restored(i_folder + "/Songs.vsql");
    std::string content;
    restored >> content;
    EXPECT_EQ(content, "store");
}

// Keys held as the test says.
class HeldKeys : public CInputState {
public:
    explicit HeldKeys(Qt::KeyboardModifiers keys) : i_keys(keys) {}
    Qt::KeyboardModifiers QueryKeyboardModifiers() override { return i_keys; }
    Qt::KeyboardModifiers KeyboardModifiers() override { return i_keys; }
    bool IsMouseButtonDown() override { return false; }
    QPoint GlobalMousePos() override { return QPoint(); }

private:
    Qt::KeyboardModifiers i_keys;
};

// With Control and Alt only, nothing is asked and the current table stays; with Shift as well, the
// question is asked, answered OK by default, and the table is removed.
TEST_F(Backups, AForcedRestoreNeedsAllThreeKeys) {
    ScriptedPresenter presenter;
    SetRestoreQuestions(&presenter);
    MakeFile(i_folder + "/Songs.vtd", "current");
    MakeFile(i_folder + "/Songs.vtd [Backups]/Songs 2.vtd", "old");
    {
        HeldKeys keys(Qt::ControlModifier | Qt::AltModifier);
        CInputState* previous = SetInputState(&keys);
        i_db->ForceRestore(0);
        // The previous input state is put back so later code does not see the held keys.
        SetInputState(previous);
    }
    EXPECT_TRUE(presenter.i_questions.empty());
    EXPECT_TRUE(fs::exists(i_folder + "/Songs.vtd"));
    {
        HeldKeys keys(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        CInputState* previous = SetInputState(&keys);
        i_db->ForceRestore(0);
        SetInputState(previous);
    }
    EXPECT_EQ(presenter.i_questions, std::vector<std::string>{"Restore From Backup"});
    EXPECT_FALSE(fs::exists(i_folder + "/Songs.vtd"));
}

} // namespace
