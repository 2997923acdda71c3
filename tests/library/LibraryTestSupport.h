#pragma once
// Doubles and helpers of the library's tests: a song whose playback and
// pulls the test sets, a user interface that records, a library whose
// loader, rotation and disc mounting the test drives, and reading back what
// was logged.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "support/TempLogFolder.h"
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
    double GetProgress_Seconds(bool remaining, bool) override { return remaining ? i_remaining : 0; }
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
    void Rebuild_Rotation_KJ(bool) override { i_rebuildOrder.push_back("KJ"); }
    void Rebuild_Rotation_Audience(bool) override { i_rebuildOrder.push_back("Audience"); }
    void GetRotationList(short, std::vector<CPlayListItem*>* out, bool skipFirst) override {
        if (skipFirst && i_nextItemP) out->push_back(i_nextItemP);
    }
    void ShowMessengerRotation(bool) override { ++i_messengerShows; }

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
