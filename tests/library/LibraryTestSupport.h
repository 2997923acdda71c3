#pragma once
// Doubles and helpers of the library's tests: a song whose playback and
// pulls the test sets, a user interface that records, a library whose
// loader, rotation and disc mounting the test drives, and reading back what
// was logged.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "support/TempLogFolder.h"
#include "threads/CDlgProgress.h"
#include "threads/CThreads.h"
#include "threads/WorkerTestEnv.h"

// A song that plays as the test says and counts what the library asks of it.
class TestSong : public CSong {
public:
    explicit TestSong(std::atomic<int>* deaths = nullptr) : i_deathsP(deaths) {}
    ~TestSong() override {
        if (i_deathsP) ++*i_deathsP;
    }

    float GetProgress_Percent(bool) override { return i_percent; }
    double GetProgress_Seconds(bool remaining, bool) override { return remaining ? i_remaining : i_played; }
    void CDG_Idle(bool fast) override {
        ++i_idles;
        i_fastIdleB = fast;
        i_graphicsIdleAllowedB = gApp && gApp->i_idleGraphicsB;
    }
    int Cache(CPlayList*, bool) override {
        ++i_caches;
        return 0;
    }
    int PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType) override {
        ++i_writes;
        return 0;
    }
    int PullMetaData(CDPedia*) override {
        ++i_pulls;
        i_addingDuringPullB = IsAddingToLib();
        return i_pullResult;
    }

    float i_percent = 0;
    double i_remaining = 0;
    double i_played = 0;
    std::atomic<int> i_idles{0};
    // The last idle's speed and whether graphics idling was allowed then.
    std::atomic<bool> i_fastIdleB{false};
    std::atomic<bool> i_graphicsIdleAllowedB{false};
    std::atomic<int> i_caches{0};
    std::atomic<int> i_writes{0};
    std::atomic<int> i_pulls{0};
    std::atomic<int> i_pullResult{0};
    std::atomic<bool> i_addingDuringPullB{false};

private:
    std::atomic<int>* i_deathsP;
};

// Records what the library asks of the user interface.
class RecordingUi : public ILibraryUi {
public:
    bool HasBrowserWindow() override { return i_windowB; }
    void RefreshControl(BW_ControlType control) override { i_refreshed.push_back(control); }
    void SetWindowDirty(bool dirty) override { i_windowDirty.push_back(dirty); }
    void ActivateBrowserWindow() override { ++i_activations; }
    bool HasDataBrowser(BW_ControlType) override { return i_browsersB; }
    bool ItemExists(BW_ControlType, unsigned long id) override { return id != i_missingItem; }
    void SetItemOpen(BW_ControlType, unsigned long id, bool open) override {
        if (open) i_opened.push_back(id);
    }
    void Invalidate(BW_ControlType browser) override { i_invalidated.push_back(browser); }
    void FatalAlert(const SuperString& text) override { i_fatal.push_back(text.std_str()); }
    void EditCCSettings() override { ++i_ccEdits; }
    void ControlItems(BW_ControlType browser, DB_ItemCommand command,
                      const std::vector<uint64_t>& items) override {
        i_commands.push_back({browser, command, items, i_fullResortB, g_preSort});
    }
    bool IsItemSelected(BW_ControlType, unsigned long id) override { return i_selectedRows.count(id) != 0; }
    bool SetFullResort(BW_ControlType, bool on) override { return std::exchange(i_fullResortB, on); }
    bool IsResortSuppressed(BW_ControlType) override { return i_resortSuppressedB; }
    void AddChangedProperty(BW_ControlType browser, UInt32 key) override {
        i_changed.emplace_back(browser, key);
    }
    void ClearItemMap(BW_ControlType) override { ++i_itemMapClears; }
    void AddToSources(unsigned long id) override { i_sources.insert(id); }
    void RemoveFromSources(unsigned long id) override { i_sources.erase(id); }
    void RefreshTableView(bool) override { ++i_tableRefreshes; }
    bool IsLayoutChanging(BW_ControlType) override { return i_layoutChangingB; }

    // A progress the library opened, with what it was told.
    struct Progress : CDlgProgress {
        void Message(const SuperString& text, bool) override { i_messages.push_back(text.utf8_cstr()); }
        void SetMinMax(long min, long max) override { i_ranges.emplace_back(min, max); }
        void SetValue(long value) override {
            CDlgProgress::SetValue(value);
            i_values.push_back(value);
        }
        void Inc(bool now, bool show, bool idle) override {
            CDlgProgress::Inc(now, show, idle);
            ++i_steps;
        }
        std::string i_name;
        std::string i_title;
        std::vector<std::string> i_messages;
        std::vector<std::pair<long, long>> i_ranges;
        std::vector<long> i_values;
        long i_steps = 0;
        bool i_closedB = false;
    };
    CDlgProgress* NewScopeProgress(const char* name, const SuperString& title) override {
        auto& progress = i_progresses.emplace_back(std::make_unique<Progress>());
        progress->i_name = name;
        progress->i_title = title.utf8_cstr();
        return progress.get();
    }
    void CloseScopeProgress(CDlgProgress* dialog) override {
        for (auto& progress : i_progresses)
            if (progress.get() == dialog) progress->i_closedB = true;
    }

    // An item command as the browser received it, with the full re-sort
    // switch and the pre-sort key of that moment.
    struct Command {
        BW_ControlType browser;
        DB_ItemCommand command;
        std::vector<uint64_t> items;
        bool fullResort;
        UInt32 preSort;
    };

    bool i_windowB = true;
    bool i_browsersB = true;
    unsigned long i_missingItem = 0;
    std::vector<BW_ControlType> i_refreshed;
    std::vector<bool> i_windowDirty;
    std::vector<unsigned long> i_opened;
    std::vector<BW_ControlType> i_invalidated;
    std::vector<std::string> i_fatal;
    int i_activations = 0;
    int i_ccEdits = 0;
    std::vector<Command> i_commands;
    std::set<unsigned long> i_selectedRows;
    bool i_fullResortB = true;
    bool i_resortSuppressedB = false;
    std::vector<std::pair<BW_ControlType, UInt32>> i_changed;
    int i_itemMapClears = 0;
    std::set<unsigned long> i_sources;
    int i_tableRefreshes = 0;
    bool i_layoutChangingB = false;
    std::vector<std::unique_ptr<Progress>> i_progresses;
};

// Installs a recording user interface for its scope.
class ScTestUi {
public:
    explicit ScTestUi(RecordingUi* ui) { CSongDatabase::SetUi(ui); }
    ~ScTestUi() { CSongDatabase::SetUi(nullptr); }
    ScTestUi(const ScTestUi&) = delete;
    ScTestUi& operator=(const ScTestUi&) = delete;
};

// A library whose storage, rotation and display the test drives.
class TestLibrary : public CSongDatabase {
public:
    // A song-table save still running must not outlive the library.
    ~TestLibrary() override { PumpUntil([&] { return i_pendingSaves.Get() == 0; }, 60); }
    // A test's library without its library list has nothing to save (the
    // save would only report the missing list); one with it saves for real.
    void SaveXML(bool wait, int saveType, CSinger* singer, CPlayList* list) override {
        if (!singer && !list && !GetPlayList(1)) return;
        CSongDatabase::SaveXML(wait, saveType, singer, list);
    }
    bool InitFromXML(bool* found) override {
        ++i_loads;
        if (i_tableFoundB) *found = true;
        i_loadVersMajor = i_versMajor;
        i_loadVersMinor = i_versMinor;
        return i_loadOkB;
    }
    bool InitFromFileSystem(bool) override {
        ++i_rebuilds;
        return i_rebuildOkB;
    }
    int AddFile_AsDisc(const FSRef& file, bool isTxt) override {
        i_discs.emplace_back(file.path.substr(file.path.rfind('/') + 1), isTxt);
        return 0;
    }
    int SaveSong(CSong* song, CPW_TaskRec*) override {
        i_savedSongs.push_back(song->GetSongID());
        return 0;
    }
    void Rebuild_Rotation_KJ(bool keepSungSongs) override {
        i_rebuildOrder.push_back("KJ");
        if (i_runRotationB) CSongDatabase::Rebuild_Rotation_KJ(keepSungSongs);
    }
    void Rebuild_Rotation_Audience(bool updateSummary) override {
        i_rebuildOrder.push_back("Audience");
        if (i_runRotationB) CSongDatabase::Rebuild_Rotation_Audience(updateSummary);
    }
    using CSongDatabase::GetRotationList;
    void GetRotationList(short count, std::vector<CPlayListItem*>* out, bool skipFirst) override {
        if (i_runRotationB)
            CSongDatabase::GetRotationList(count, out, skipFirst);
        else if (skipFirst && i_nextItemP)
            out->push_back(i_nextItemP);
    }
    void ShowMessengerRotation(bool toggleLoop) override {
        ++i_messengerShows;
        if (i_runRotationB) CSongDatabase::ShowMessengerRotation(toggleLoop);
    }
    void SimulateClick(BW_ControlType control, bool showPress, bool noAction) override {
        i_clicks.push_back({control, showPress, noAction});
        if (i_runClicksB) CSongDatabase::SimulateClick(control, showPress, noAction);
    }
    // Clicks act as well as being written down.
    bool i_runClicksB = false;

    bool i_loadOkB = false;
    bool i_tableFoundB = false;
    bool i_rebuildOkB = true;
    long i_versMajor = 0;
    long i_versMinor = 0;
    int i_loads = 0;
    int i_rebuilds = 0;
    std::vector<std::pair<std::string, bool>> i_discs;
    std::vector<unsigned long> i_savedSongs;
    std::vector<std::string> i_rebuildOrder;
    CPlayListItem* i_nextItemP = nullptr;
    int i_messengerShows = 0;
    // The rotation and its display run for real (recorded all the same).
    bool i_runRotationB = false;
    struct Click {
        BW_ControlType control;
        bool showPress;
        bool noAction;
        bool operator==(const Click&) const = default;
    };
    std::vector<Click> i_clicks;
};

// The real library, whose rebuild from the music folder brings songs of the
// given names into the library list.
class NamedSongsLibrary : public CSongDatabase {
public:
    explicit NamedSongsLibrary(std::vector<const char*> names) : i_names(std::move(names)) {}
    bool InitFromFileSystem(bool) override {
        ScMutexFlag adding(&i_addingToLibB, true);
        CPlayList* library = GetSourceByType(kSourceDB_LIBRARY);
        for (const char* name : i_names) {
            auto* song = new CSong(this, NewID(), kBoolValue_False);
            song->SetName(SuperString(name));
            AddSong(song, song->GetSongID());
            library->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                              long(SDB_Index_NONE), true);
        }
        return true;
    }

private:
    std::vector<const char*> i_names;
};

// The log from here on.
class LogReader {
public:
    LogReader() : i_path(UseTempLogFolder()), i_start(ReadFileText(i_path).size()) {}
    std::string Text() const { return ReadFileText(i_path).substr(i_start); }
    size_t Count(const std::string& needle) const {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::string i_path;
    size_t i_start;
};

// The thread system of a test program around an application object of the
// test's own type (WorkerTestEnv makes a plain one).
template <class App>
class AppTestEnv : public ::testing::Environment {
public:
    static App* Get() { return s_appP; }
    void SetUp() override {
        QCoreApplication::instance()->installEventFilter(&i_filter);
        s_appP = new App;
        new CThreads;
        s_appP->CompleteStartup();
    }
    void TearDown() override {
        delete s_appP;
        s_appP = nullptr;
        QCoreApplication::instance()->removeEventFilter(&i_filter);
    }

private:
    static inline App* s_appP = nullptr;
    CustomEventFilter i_filter;
};

// Runs f on a worker thread that the thread system has set up, and waits.
template <class F>
void OnWorker(F f) {
    std::thread([&] {
        SetUpThread(0, false);
        f();
        SetDownThread();
    }).join();
}

// Runs f on a set-up worker while the main thread pumps, for work that
// waits for the main thread.
template <class F>
void OnWorkerPumping(F f) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SetUpThread(0, false);
        f();
        SetDownThread();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
}

// Disposes of the songs left in the library.
inline void DisposeSongs(CSongDatabase& db) {
    db.ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
}

// The ID of the library's song of that plain name; a failure of the test and
// 0 when none has it.
inline unsigned long SongNamed(CSongDatabase& db, const char* name) {
    std::vector<unsigned long> ids;
    db.GetAllSongsVec(ids);
    for (unsigned long id : ids)
        if (db.GetSong_NoIdle(id)->GetName(kCS_Name_Plain) == SuperString(name)) return id;
    ADD_FAILURE() << name;
    return 0;
}

// The integer f throws, 0 when it throws none.
template <class F>
int ThrownOf(F f) {
    try {
        f();
    } catch (int err) {
        return err;
    }
    return 0;
}
