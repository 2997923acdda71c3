// The track table's window over the library list of a song store of
// 100,000 songs: the 21 rows of a table that fits 20, loaded with their
// fetch at the top, the middle and the end of the list sorted by 'name' and
// by 'arts', each way (the middle also right after a change of the file,
// when the list's order is read anew), and one window of a search's
// results. The goal is a page under 50 ms. Figures: min and median of the runs (TABLE_WINDOW_RUNS,
// default 7), wall time and the main thread's CPU. The store is removed at
// the end.

#include <QCoreApplication>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"

namespace {

constexpr UInt32 K(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

long SongCount() {
    const char* env = std::getenv("TABLE_WINDOW_SONGS");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : 100000;
}

int Runs() {
    const char* env = std::getenv("TABLE_WINDOW_RUNS");
    const int n = env ? std::atoi(env) : 0;
    return n >= 5 ? n : 7;
}

// A browser window whose table fits 20 rows and sorts as the list does.
class WindowUi : public ILibraryUi {
public:
    bool HasBrowserWindow() override { return true; }
    bool HasTrackTable() override { return true; }
    void RefreshControl(BW_ControlType) override {}
    void SetWindowDirty(bool) override {}
    void ActivateBrowserWindow() override {}
    bool HasDataBrowser(BW_ControlType) override { return false; }
    bool ItemExists(BW_ControlType, unsigned long) override { return false; }
    void SetItemOpen(BW_ControlType, unsigned long, bool) override {}
    void Invalidate(BW_ControlType) override {}
    void FatalAlert(const SuperString&) override {}
    void EditCCSettings() override {}
    int GetNumRowsThatFit() override { return 20; }
    bool GetTableSortAscending() override { return i_ascendingB; }
    bool GetSortProperty(BW_ControlType, UInt32* key, bool* ascending) override {
        *key = i_key;
        *ascending = i_ascendingB;
        return true;
    }
    UInt32 i_key = K("name");
    bool i_ascendingB = true;
};

// Pseudo-words, so that names and artists repeat as in a real library.
std::string Word(std::mt19937& rng) {
    static const char* const kSyllables[] = {"ka", "lo", "mi", "ra", "to", "ne", "su", "vi", "da", "po",
                                             "le", "ni", "ro", "ma", "te", "bu", "si", "go", "fe", "zu"};
    std::string word;
    for (unsigned s = 0, n = 2 + rng() % 2; s < n; ++s) word += kSyllables[rng() % 20];
    return word;
}

void Fill(SVDatabase* db, long count) {
    std::mt19937 rng(20261214u);
    db->begin();
    for (long id = 1; id <= count; ++id) {
        std::string name = Word(rng);
        for (unsigned w = 0, n = rng() % 3; w < n; ++w) name += " " + Word(rng);
        std::string artist = Word(rng) + " " + Word(rng);
        artist[0] = char(std::toupper(artist[0]));
        db->Exec("INSERT INTO song(soID, `name`, `arts`, `drtn`) VALUES(?, ?, ?, ?)",
                 csql::Binds{qlonglong(id), QString::fromStdString(name), QString::fromStdString(artist),
                             int(9000 + rng() % 9000)});
        db->Exec("INSERT INTO playlist(plID, piIx, soID, stIx) VALUES(1, ?, ?, ?)",
                 csql::Binds{qlonglong(id), qlonglong(id), qlonglong(id)});
    }
    db->commit();
}

struct Figures {
    double min, median, cpuMedian;
    int rows;
};

double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// cold: the file changes before each run, so that the list's kept order is
// read anew.
Figures TimeWindow(SVDatabase* db, int first, bool cold = false) {
    std::vector<double> times, cpu;
    for (int run = 0; run < Runs(); ++run) {
        if (cold) db->Exec("UPDATE song SET drtn = drtn WHERE soID = 1");
        const double start = Now(), cpuStart = CpuNow();
        db->SelectSongTableForScroll(1, first);
        cpu.push_back(CpuNow() - cpuStart);
        times.push_back(Now() - start);
    }
    std::sort(times.begin(), times.end());
    return {times.front() * 1e3, Median(times) * 1e3, Median(cpu) * 1e3, db->GetModel()->rowCount()};
}

} // namespace

int main(int argc, char** argv) {
    CFSetLogging(false);
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        unsetenv(xdg);
    BenchApp bench(argc, argv);
    CMetaManager::PreAllocate();
    InstallDefaultFiles(nullptr);
    new CPreferences;
    auto* db = new CSongDatabase;
    WindowUi ui;
    CSongDatabase::SetUi(&ui);

    const long count = SongCount();
    auto* sql = new SVDatabase(SuperString(home.filePath("Songs.vsql")), false);
    const double fillStart = Now();
    Fill(sql, count);
    std::printf("store of %ld songs filled in %.1f s; %d runs a window\n", count, Now() - fillStart, Runs());
    CPlayList* library = new_CPlayLstP(db, kSourceDB_LIBRARY, nullptr, 1);
    db->AddPlayList(library);
    db->UpdateSelectedSource(1);

    const int last = int(count) - 20;
    for (const char* key : {"name", "arts"}) {
        for (bool ascending : {true, false}) {
            ui.i_key = K(key[0] == 'n' ? "name" : "arts");
            ui.i_ascendingB = ascending;
            library->GetSortSpec().Init(ui.i_key, ascending);
            // The top, the middle after a change (the order read), then
            // the middle and the end scrolled to.
            for (const auto& [where, first, cold] :
                 {std::tuple{"top", 0, true}, std::tuple{"middle, changed", last / 2, true},
                  std::tuple{"middle", last / 2, false}, std::tuple{"end", last, false}}) {
                const Figures f = TimeWindow(sql, first, cold);
                std::printf(
                    "window by '%s' %-4s at the %-15s: min %7.2f ms  median %7.2f ms  (CPU median %7.2f "
                    "ms; %d rows)\n",
                    key, ascending ? "asc" : "desc", where, f.min, f.median, f.cpuMedian, f.rows);
            }
        }
    }

    // A search that found every 20th song, its window in the middle.
    std::vector<uint64_t> results;
    for (long id = 20; id <= count; id += 20) results.push_back(uint64_t(id));
    std::string text;
    for (uint64_t id : results) text += (text.empty() ? "" : ",") + std::to_string(id);
    std::vector<UInt32> columns{K("name")};
    FilterData filter(library, library->GetSortSpec(), columns, SuperString("ka"), false);
    sql->qt_set_SearchFilter(1, filter, results, text, true);
    ui.i_ascendingB = true;
    const Figures f = TimeWindow(sql, int(results.size()) / 2);
    std::printf("window of a search's %zu results in the middle: min %7.2f ms  median %7.2f ms  (CPU median "
                "%7.2f ms; "
                "%d rows)\n",
                results.size(), f.min, f.median, f.cpuMedian, f.rows);
    std::fflush(stdout);
    home.remove();
    std::_Exit(0);
}
