#pragma once
// A song store in a temporary library folder, read back with the sqlite3
// tool, and the statements a connection sends as SQLite itself traces them.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileTestHome.h"
#include "library/CSongDatabase.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "threads/CThreads.h"

// The four-character key of a text such as "name" or "dl  ".
constexpr UInt32 kKey(const char* text) {
    return (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) | (UInt32(UInt8(text[2])) << 8) |
           UInt32(UInt8(text[3]));
}

// A text from UTF-8 (a plain literal is read in the program's default
// encoding).
inline SuperString U8(const char* text) {
    return SuperString(QString::fromUtf8(text));
}

class StoreTestHome : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        CMetaManager::PreAllocate();
        i_prefsP = std::make_unique<CPreferences>();
        // The library folder, wherever the program keeps it.
        i_library = CFileRef(kDefaultFile_FirstApp + 1, kFS_OnAppropriateDisk).path().utf8_cstr();
        i_store = i_library + "/Songs.vsql";
    }
    void TearDown() override {
        SVDatabase::SetClock(nullptr);
        SVDatabase::DisposeMain();
        i_prefsP.reset();
        FileTestHome::TearDown();
    }

    // The library's store, made in the library folder.
    SVDatabase* OpenStore() {
        SVDatabase* store = SVDatabase::OpenMain();
        EXPECT_NE(store, nullptr);
        return store;
    }

    // What the sqlite3 tool prints for the statements, lines joined by "\n".
    static std::string Sqlite(const std::string& path, const std::string& sql) {
        QProcess tool;
        tool.start("sqlite3", {QString::fromStdString(path), QString::fromStdString(sql)});
        EXPECT_TRUE(tool.waitForFinished(20000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return tool.readAllStandardOutput().trimmed().toStdString();
    }
    std::string Sqlite(const std::string& sql) { return Sqlite(i_store, sql); }

    // Writes junk over the nth leaf page of the table's rows, as a damaged
    // disk would; no connection may have the file open.
    static void DamageLeafPage(const std::string& path, const std::string& table, int nth) {
        const std::string found = Sqlite(path, "SELECT pageno FROM dbstat WHERE name = '" + table +
                                                   "' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET " +
                                                   std::to_string(nth) + "; PRAGMA page_size;");
        const size_t lineEnd = found.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << found;
        const long page = std::stol(found.substr(0, lineEnd));
        const long size = std::stol(found.substr(lineEnd + 1));
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp((page - 1) * size);
        const std::string junk(size_t(size), char(0xFF));
        ASSERT_TRUE(file.write(junk.data(), std::streamsize(junk.size())));
    }
    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<CPreferences> i_prefsP;
    std::string i_library;
    std::string i_store;
};

// A store beside a library and the lists the test makes in it.
class LibraryStoreHome : public StoreTestHome {
protected:
    void SetUp() override {
        StoreTestHome::SetUp();
        i_dbP = std::make_unique<CSongDatabase>();
    }
    void TearDown() override {
        // The store first: songs and items leaving the library then keep
        // their rows.
        SVDatabase::DisposeMain();
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
        DisposeSongs(*i_dbP);
        i_dbP.reset();
        StoreTestHome::TearDown();
    }

    CPlayList* NewList(SDB_SourceType type, unsigned long id) {
        CPlayList* list = new_CPlayLstP(i_dbP.get(), type, type == kSourceDB_LIBRARY ? nullptr : "List", id);
        i_dbP->AddPlayList(list);
        i_lists.push_back(list);
        return list;
    }
    // A song item at the end of the list; its PLI ID, 0 when refused.
    static unsigned long AddItem(CPlayList* list, unsigned long songID) {
        CPlayListItem* item = list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                             long(SDB_Index_NONE), false);
        return item ? item->GetPLI_ID() : 0;
    }
    static std::vector<unsigned long> SongsOf(CPlayList* list) {
        std::vector<CPlayListItem*> slots;
        list->GetItemSlots(slots);
        std::vector<unsigned long> songs;
        for (CPlayListItem* item : slots)
            if (item) songs.push_back(item->GetSongID());
        return songs;
    }

    // Songs 1 to count in the store, song s named "Song NNNN" with NNNN =
    // count + 1 - s (so that name order is the reverse of song order), each
    // the list's item 10000 + s.
    static void AddNamedSongs(SVDatabase* sql, unsigned long listID, int count) {
        sql->begin();
        for (int s = 1; s <= count; ++s) {
            char name[16];
            std::snprintf(name, sizeof name, "Song %04d", count + 1 - s);
            sql->AddSong(s);
            sql->SetValue(s, kKey("name"), SuperString(name), false);
            sql->PlaylistAddItem(listID, 10000 + s, s, s);
        }
        sql->commit();
    }

    std::unique_ptr<CSongDatabase> i_dbP;
    std::vector<CPlayList*> i_lists;
};

// The statements a connection sends while the scope lives, as SQLite sees
// them (the calling thread must be the connection's).
class ScStatementTrace {
public:
    explicit ScStatementTrace(csql::Database* db) {
        const QVariant handle = QSqlDatabase::database(db->GetConnectionName(), false).driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            i_dbP = *static_cast<sqlite3* const*>(handle.data());
        EXPECT_NE(i_dbP, nullptr);
        if (i_dbP) sqlite3_trace_v2(i_dbP, SQLITE_TRACE_STMT, &Traced, this);
    }
    ~ScStatementTrace() {
        if (i_dbP) sqlite3_trace_v2(i_dbP, 0, nullptr, nullptr);
    }
    ScStatementTrace(const ScStatementTrace&) = delete;
    ScStatementTrace& operator=(const ScStatementTrace&) = delete;

    std::vector<std::string> Statements() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_statements;
    }
    // How often a statement was sent exactly so.
    size_t Count(const std::string& statement) {
        size_t n = 0;
        for (const std::string& s : Statements()) n += s == statement;
        return n;
    }

private:
    static int Traced(unsigned, void* context, void*, void* text) {
        auto* self = static_cast<ScStatementTrace*>(context);
        std::lock_guard<std::mutex> lock(self->i_mutex);
        self->i_statements.emplace_back(static_cast<const char*>(text));
        return 0;
    }

    sqlite3* i_dbP = nullptr;
    std::mutex i_mutex;
    std::vector<std::string> i_statements;
};

// Runs f on a worker thread of the thread system with a name and an index
// of its own, and gives back what the thread took when it ends.
template <class F>
void OnNamedWorker(const char* name, F f, int index = 0) {
    std::thread([&] {
        if (index)
            SetUpTSS(index, true);
        else
            SetUpThread(0, false);
        SetThreadName(name);
        f();
        SetDownThread();
    }).join();
}
