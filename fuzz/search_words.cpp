// Search words from outside (the search box, a phone's filter text): any
// bytes, cut into words at line ends, searched in a small song store. The
// search finds only the list's items, leaves no temporary view behind and
// changes nothing in the store, whatever the words hold; the search cache
// answers what the statement answers.

#include <QCoreApplication>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "storage/SVDatabase.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kName = 0x6E616D65, kArts = 0x61727473, kAlbm = 0x616C626D; // 'name' 'arts' 'albm'
SVDatabase* s_store = nullptr;
CPlayList* s_list = nullptr;
long s_songs = 0;

long Count(const char* sql) {
    csql::Result result = s_store->Exec(sql);
    return result.GetRow().GetInt(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    static QCoreApplication app(*argc, *argv);
    std::filesystem::create_directories(FuzzHome() + "/library");
    CThreads::Preallocate();
    CMetaManager::PreAllocate();
    CSM_PreAllocate();
    s_store = new SVDatabase(SuperString((FuzzHome() + "/library/Songs.vsql").c_str()), true);
    const char* values[][3] = {{"O'Brien", "100% Pure", "a_b"}, {"Beyoncé", "Crème", "x\\y"}, {"Danny", "Boy", ""}};
    unsigned long id = 1;
    for (auto& row : values) {
        s_store->AddSong(id);
        s_store->SetValue(id, kName, SuperString(QString::fromUtf8(row[0])), true);
        s_store->SetValue(id, kArts, SuperString(QString::fromUtf8(row[1])), true);
        if (*row[2]) s_store->SetValue(id, kAlbm, SuperString(QString::fromUtf8(row[2])), true);
        s_store->PlaylistAddItem(1, id, id, long(id));
        ++id;
    }
    s_store->PlaylistAddItem(2, 9, 1, 1);
    s_songs = Count("SELECT count(*) FROM song");
    s_list = new CPlayList(nullptr, kSourceDB_LIBRARY, nullptr, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<UInt32> columns{kName, kArts, kAlbm};
    CM_SortSpec spec;
    spec.Init(kName, (size & 1) != 0);
    FilterData job(s_list, spec, columns, SuperString("x"), false);
    job.i_tokens.clear();
    std::string word;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            FilterToken token;
            token.i_utf8 = word;
            if (job.i_tokens.size() < 4) job.i_tokens.push_back(token);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    // One record for every input: a record is deleted only by the task
    // manager.
    static CPW_TaskRec* s_task = new CPW_TaskRec(SuperString("Searching").ref(), nullptr);
    job.i_taskRecP = s_task;
    // Cached (the cache answers from the second input on), by the statement
    // through the index, by the statement scanning.
    std::vector<uint64_t> found[3];
    for (int way = 0; way < 3; ++way) {
        std::vector<uint64_t>& ids = found[way];
        std::vector<SummaryBlock> blocks;
        s_store->UseSearchIndex(way < 2);
        s_store->UseSearchCache(way == 0);
        s_store->Search(job, ids, &blocks);
        for (uint64_t id : ids)
            if (id < 1 || id > 3) __builtin_trap();
        if (blocks.size() != ids.size()) __builtin_trap();
    }
    s_store->UseSearchIndex(true);
    s_store->UseSearchCache(true);
    if (found[0] != found[1]) __builtin_trap();
    if (Count("SELECT count(*) FROM sqlite_temp_master") != 0) __builtin_trap();
    if (Count("SELECT count(*) FROM song") != s_songs) __builtin_trap();
    return 0;
}
