// The store's file, its schema and its handles per thread, and its backup.

#include "storage/SVDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/FilterData.h"
#include "platform/files/FSRef.h"
#include "songs/CDataTraits.h"
#include "storage/SVTextOrder.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kKey_soID = 0x736F4944; // 'soID'
// Moved to the front of the song table, in this order of moving.
constexpr UInt32 kFrontKeys[] = {
    0x616C626D, // 'albm'
    0x61727473, // 'arts'
    0x6E616D65, // 'name'
    0x52636E74, // 'Rcnt'
    0x70545249, // 'pTRI'
    0x73546964, // 'sTid'
    0x706C4944, // 'plID'
    kKey_soID,
};
// PRAGMA user_version of a file whose search rows hold plain text.
constexpr int kPlainSearchRowsVersion = 1;

// A worker's own handle; the thread system gives it back when the thread's
// work ends, and the slot's end gives back what is left on its own thread.
thread_local std::unique_ptr<SVDatabase> t_handle;
std::atomic<int> s_live{0};
std::mutex s_mainMutex;
SVDatabase* s_main = nullptr;
// Raised under s_mainMutex whenever s_main takes another value.
uint64_t s_mainGeneration = 0;

SVDatabase* MainHandle() {
    std::lock_guard lock(s_mainMutex);
    return s_main;
}

// The key's four characters.
SuperString KeyText(UInt32 key) {
    return OSTypeToString(key);
}

// The index name of a key: its characters without trailing spaces ('dl  '
// gives IDX_dl, as the statement's own tokenizing always did).
SuperString IndexName(UInt32 key) {
    std::string text = KeyText(key).std_str();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return SuperString(("IDX_" + text).c_str());
}

// A key text that may stand between backquotes.
bool IsQuotableKey(UInt32 key) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = (key >> shift) & 0xFF;
        if (c < 0x20 || c == '`' || c >= 0x7F) return false;
    }
    return true;
}

// The step texts of a backup: logged, and shown in the quit sequence's
// progress dialog while quitting.
void BackupMessage(const SuperString& text) {
    Log(text);
    if (gApp && gApp->IsShutdown())
        if (CDlgProgress* dialog = gApp->GetCurScope()) dialog->Message(text, true);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

SVDatabase::SVDatabase() : i_lastCheckpoint(ClockNow()) {
    ++s_live;
}

SVDatabase::SVDatabase(SVDatabase* other) : csql::Database(other), i_lastCheckpoint(ClockNow()) {
    ++s_live;
    if (other) i_columnOrder = other->i_columnOrder;
    InstallTextOrder();
}

SVDatabase::SVDatabase(const SuperString& path, bool isStore, bool holdOpen)
    : csql::Database(path), i_lastCheckpoint(ClockNow()), i_isStoreB(isStore) {
    ++s_live;
    InstallTextOrder();
    try {
        // The library's store is checked before anything is written into
        // it: a damaged one is refused as it is.
        SuperString problem;
        if (!isStore && IsOk() && !QuickCheck(&problem)) {
            Logf("The song store is damaged (%s): %s\n", problem.utf8_cstr(), path.utf8_cstr());
            throw kSVDatabase_Damaged;
        }
        if (holdOpen) begin();
        if (!BuildSchema() && !isStore) throw kSVDatabase_SchemaErr;
    } catch (...) {
        --s_live;
        throw;
    }
    if (!isStore) SetOriginal(this);
}

void SVDatabase::InstallTextOrder() {
    if (!IsOk()) return;
    if (!SVTextOrder::Install(QSqlDatabase::database(GetConnectionName(), false)))
        Log("ERROR: the store's connection could not take its text order: its sorted statements fail");
}

SVDatabase::~SVDatabase() {
    if (i_transaction_levelL.Get() != 0) AssertAlert("i_transaction_levelL.Get() == 0", __FILE__, __LINE__);
    {
        std::lock_guard lock(s_mainMutex);
        if (s_main == this) {
            s_main = nullptr;
            ++s_mainGeneration;
        }
    }
    --s_live;
}

bool SVDatabase::BuildSchema() {
    // One transaction for all of it: a schema that cannot be made leaves the
    // file as it was.
    begin();
    const bool ok = BuildSchemaSteps();
    if (ok)
        commit();
    else
        rollback();
    return ok;
}

bool SVDatabase::BuildSchemaSteps() {
    CMetaManager* manager = CMetaManager::Get();
    if (!manager) {
        AssertAlert("s_MetaManagerP", __FILE__, __LINE__);
    } else {
        std::shared_lock lock(manager->i_traitsMutex);
        i_columnOrder = manager->i_allKeys;
    }
    for (UInt32 key : kFrontKeys) {
        auto it = std::find(i_columnOrder.begin(), i_columnOrder.end(), key);
        if (it == i_columnOrder.end()) continue;
        i_columnOrder.erase(it);
        i_columnOrder.insert(i_columnOrder.begin(), key);
    }

    bool ok = true;
    if (HasTable("song")) {
        // Keys the file's table lacks get their column and index. The
        // table's columns are read once; SQL names ignore letter case.
        std::set<QString> columns;
        const bool listed = ExecEach("SELECT name FROM pragma_table_info('song')", csql::Binds(),
                                     [&](const std::vector<QVariant>& row) {
                                         columns.insert(row[0].toString().toLower());
                                         return true;
                                     });
        begin();
        for (UInt32 key : i_columnOrder) {
            if (listed ? columns.count(KeyText(key).q_str().toLower()) != 0 : ColumnExists(key)) continue;
            csql::Result added = Exec(SuperString("ALTER TABLE song ADD COLUMN ") + GetColumnType(key));
            if (!added.IsOk()) {
                Log(added.GetMessage());
                ok = false;
                break;
            }
            if (!AddIndex(key)) {
                ok = false;
                break;
            }
        }
        commit();
        if (!i_isStoreB) SelectSongTable(1, 0);
    }
    if (!HasTable("song")) {
        SuperString create("CREATE TABLE song(soID integer primary key");
        for (UInt32 key : i_columnOrder) {
            if (key == kKey_soID) continue;
            create.append(SuperString(", ")).append(GetColumnType(key));
        }
        create.append(SuperString(")"));
        // One transaction for the table and its indexes: one write to disk.
        begin();
        ok = Exec(create).IsOk();
        for (UInt32 key : i_columnOrder) {
            if (!ok) break;
            ok = AddIndex(key);
        }
        for (const char* statement : {"CREATE TABLE playlist (plID integer, piIx integer, soID integer, stIx integer)",
                                      "CREATE INDEX IDX_playlist_plID_stIx ON playlist(plID, stIx)",
                                      "CREATE UNIQUE INDEX IDX_playlist_plID_piIx ON playlist(plID, piIx)",
                                      "CREATE INDEX IDX_playlist_soID ON playlist(soID)",
                                      "CREATE INDEX IDX_song_soID ON song(soID)"}) {
            if (!ok) break;
            ok = Exec(statement).IsOk();
        }
        commit();
        if (!i_isStoreB) SelectSongTable(1, 0);
    }
    if (ok && !HasTable("search")) ok = CreateSearchTables();
    // A file that cannot have the index still searches, by scanning.
    if (ok && !HasTable("searchx") && !CreateSearchIndex()) Log("No search index: searches scan");
    if (ok) {
        csql::Result version = Exec("PRAGMA user_version");
        const csql::Row row = version.GetRow();
        if (row.GetInt(0) < kPlainSearchRowsVersion) ok = RebuildSearchRows();
    }
    return ok;
}

bool SVDatabase::CreateSearchTables() {
    bool ok = Exec("CREATE VIRTUAL TABLE search USING fts3(soid, column, text)").IsOk();
    if (ok) ok = Exec("CREATE TABLE lookup (searchid integer primary key, soID integer, column varchar)").IsOk();
    if (ok) ok = Exec("CREATE UNIQUE INDEX IDX_LOOKUP_SOID_COLUMN ON lookup (soID, column)").IsOk();
    return ok;
}

bool SVDatabase::CreateSearchIndex() {
    // Its rows carry the rowids of the search rows; the lookup row of a
    // search row comes and goes with it, so triggers there keep the index.
    begin();
    // Triggers left over from an index that was dropped would fail every
    // write of the search rows.
    for (const char* name : {"searchx_insert", "searchx_delete", "searchx_update"})
        Exec(SuperString("DROP TRIGGER IF EXISTS ") + SuperString(name));
    bool ok = Exec("CREATE VIRTUAL TABLE searchx USING fts5(text, tokenize = 'trigram')").IsOk();
    for (const char* statement :
         {"CREATE TRIGGER searchx_insert AFTER INSERT ON lookup BEGIN "
          "INSERT OR REPLACE INTO searchx(rowid, text) SELECT rowid, text FROM search WHERE rowid = NEW.searchid; END",
          "CREATE TRIGGER searchx_delete AFTER DELETE ON lookup BEGIN "
          "DELETE FROM searchx WHERE rowid = OLD.searchid; END",
          "CREATE TRIGGER searchx_update AFTER UPDATE ON lookup BEGIN "
          "DELETE FROM searchx WHERE rowid = OLD.searchid; "
          "INSERT OR REPLACE INTO searchx(rowid, text) SELECT rowid, text FROM search WHERE rowid = NEW.searchid; END",
          "INSERT INTO searchx(rowid, text) SELECT l.searchid, sr.text FROM lookup l JOIN search sr ON sr.rowid = "
          "l.searchid"}) {
        if (!ok) break;
        ok = Exec(statement).IsOk();
    }
    if (!ok) {
        // Nothing half made: the file searches without the index.
        Exec("DROP TRIGGER IF EXISTS searchx_insert");
        Exec("DROP TRIGGER IF EXISTS searchx_delete");
        Exec("DROP TRIGGER IF EXISTS searchx_update");
        Exec("DROP TABLE IF EXISTS searchx");
    }
    commit();
    i_searchIndexL = ok ? 1 : 0;
    return ok;
}

bool SVDatabase::RebuildSearchRows() {
    // Earlier files held the search texts with every single quote doubled,
    // which no search for the text itself ever matched.
    begin();
    bool ok = Exec("DELETE FROM search").IsOk() && Exec("DELETE FROM lookup").IsOk();
    for (UInt32 key : i_columnOrder) {
        if (!ok) break;
        if (KindOf(key) != CData::ValType_STRING || IsPopup(key) || !IsQuotableKey(key)) continue;
        ok = Exec(SuperString("INSERT INTO search(soid, column, text) SELECT soID, ?, ") + ColumnName(key) +
                      SuperString(" FROM song WHERE ") + ColumnName(key) + SuperString(" IS NOT NULL"),
                  csql::Binds{KeyText(key).q_str()})
                 .IsOk();
    }
    if (ok) ok = Exec("INSERT INTO lookup(searchid, soID, column) SELECT rowid, soid, column FROM search").IsOk();
    if (ok) ok = Exec(SuperString("PRAGMA user_version = ") + SuperString(std::to_string(kPlainSearchRowsVersion).c_str()))
                     .IsOk();
    commit();
    return ok;
}

// ---------------------------------------------------------------------------
// Handles

SVDatabase* SVDatabase::Get() {
    SVDatabase* main = MainHandle();
    if (!main) return nullptr;
    if (!IsPreemptiveThread()) return main;
    if (!t_handle) {
        static const bool s_hooked = (AddThreadEndHook(&SVDatabase::UnGet), true);
        (void)s_hooked;
        t_handle = std::make_unique<SVDatabase>(main);
    }
    return t_handle.get();
}

void SVDatabase::UnGet() {
    t_handle.reset();
}

SVDatabase* SVDatabase::SwapDB(SVDatabase* db) {
    static const bool s_hooked = (AddThreadEndHook(&SVDatabase::UnGet), true);
    (void)s_hooked;
    SVDatabase* old = t_handle.release();
    t_handle.reset(db);
    return old;
}

void SVDatabase::SetOriginal(SVDatabase* db) {
    std::lock_guard lock(s_mainMutex);
    if (db && s_main) AssertAlert("gApp->i_db->i_mainThread_sqlP == NULL", __FILE__, __LINE__);
    if (s_main != db) ++s_mainGeneration;
    s_main = db;
}

std::unique_ptr<SVDatabase> SVDatabase::CloneMain(uint64_t* generation) {
    // Under the lock: the main handle cannot go while the clone reads it.
    std::lock_guard lock(s_mainMutex);
    if (generation) *generation = s_mainGeneration;
    if (!s_main) return nullptr;
    auto clone = std::make_unique<SVDatabase>(s_main);
    if (!clone->IsOk()) return nullptr;
    return clone;
}

bool SVDatabase::IsMainGeneration(uint64_t generation) {
    std::lock_guard lock(s_mainMutex);
    return s_main && generation == s_mainGeneration;
}

bool SVDatabase::Exists() {
    return MainHandle() != nullptr;
}

bool SVDatabase::HasHandle() {
    return t_handle != nullptr;
}

int SVDatabase::LiveCount() {
    return s_live.load();
}

SVDatabase* SVDatabase::OpenMain() {
    if (SVDatabase* main = MainHandle()) return main;
    CFileRef file;
    if (!DBFile_Exists(&file, true)) return nullptr;
    try {
        new SVDatabase(file.path(), false);
    } catch (...) {
        return nullptr;
    }
    return MainHandle();
}

SVDatabase* SVDatabase::InstallMain(std::unique_ptr<SVDatabase> handle) {
    SVDatabase* old;
    {
        std::lock_guard lock(s_mainMutex);
        old = s_main;
        s_main = handle.release();
        ++s_mainGeneration;
    }
    delete old;
    return Get();
}

void SVDatabase::DisposeMain() {
    SVDatabase* main;
    {
        std::lock_guard lock(s_mainMutex);
        main = s_main;
        s_main = nullptr;
        ++s_mainGeneration;
    }
    delete main;
}

ScNoSql::ScNoSql() {
    std::lock_guard lock(s_mainMutex);
    i_savedP = s_main;
    s_main = nullptr;
    AssertMainThread_PleaseCrash();
}

ScNoSql::~ScNoSql() {
    std::lock_guard lock(s_mainMutex);
    s_main = i_savedP;
}

// ---------------------------------------------------------------------------
// Columns and indexes

CData::ValType SVDatabase::KindOf(UInt32 key) {
    if (!CData::FindTraits(key)) return CData::ValType_NONE;
    return CData::GetTraits(key)->GetType();
}

bool SVDatabase::IsPopup(UInt32 key) {
    return CData::FindTraits(key) && CData::GetTraits(key)->HasFlag(kTrait_NotIndexed);
}

SuperString SVDatabase::ColumnName(UInt32 key) const {
    if (!IsQuotableKey(key) || std::find(i_columnOrder.begin(), i_columnOrder.end(), key) == i_columnOrder.end())
        return SuperString();
    return SuperString("`") + KeyText(key) + SuperString("`");
}

bool SVDatabase::ColumnExists(UInt32 key) {
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    return Exec(SuperString("SELECT ") + column + SuperString(" FROM song LIMIT 1")).IsOk();
}

SuperString SVDatabase::TraitToSQLType(UInt32, CData::ValType type) {
    switch (type) {
    case CData::ValType_STRING:
        return "text COLLATE NOCASE";
    case CData::ValType_BOOL:
    case CData::ValType_INTEGER:
        return "integer";
    case CData::ValType_FLOAT:
    case CData::ValType_DATE:
        return "real";
    case CData::ValType_FILE:
    case CData::ValType_DICT:
    case CData::ValType_DATA:
        return "blob";
    default:
        AssertAlert("\"illegal valType\" == NULL", __FILE__, __LINE__);
        return SuperString();
    }
}

SuperString SVDatabase::GetColumnType(UInt32 key) {
    if (key == kKey_soID) return "soID integer primary key";
    // No space between the name and its type, as the files have always had.
    return ColumnName(key) + TraitToSQLType(key, KindOf(key));
}

bool SVDatabase::AddIndex(UInt32 key) {
    if (IsPopup(key)) return true;
    const SuperString column = ColumnName(key);
    if (column.empty()) return false;
    csql::Result made = Exec(SuperString("CREATE INDEX `") + IndexName(key) + SuperString("` on song (") + column +
                             SuperString(")"));
    if (!made.IsOk()) Log(made.GetMessage());
    return made.IsOk();
}

// ---------------------------------------------------------------------------
// The file and its backup

bool SVDatabase::DBFile_Exists(CFileRef* out, bool create) {
    try {
        CFileRef file(kDefaultFile_FirstApp + 1, kFS_OnAppropriateDisk);
        bool exists = false;
        if (create) {
            if (file.GetChild("Songs.vsql", nullptr, CFileRef::kUnknownType, CFileRef::kUnknownType) != 0) return false;
        } else if (file.GetChild("Songs.vsql", &exists) != 0 || !exists) {
            return false;
        }
        if (out) *out = file;
        return true;
    } catch (...) {
        return false;
    }
}

void SVDatabase::Backup() {
    SVDatabase* db = Get();
    if (!db) return;
    const SuperString path = db->GetPath();
    if (QFile::exists((path + SuperString("-journal")).q_str())) return;

    CFileRef folder = CFileRef(path).GetParent();
    const SuperString fileName = CFileRef(path).GetName();
    if (int err = folder.GetChildFolder(fileName + SuperString(" [Backups]"))) throw err;
    SuperString name = fileName;
    folder.UniqifyName(name);
    CFileRef copy(folder);
    if (int err = copy.GetChild(name, nullptr, CFileRef::kUnknownType, CFileRef::kUnknownType)) throw err;
    const SuperString copyPath = copy.path();

    const SuperString saving = SSLocalize("Saving Backup…");
    const SuperString compressing = SSLocalize("Compressing Backup…");
    const SuperString complete = SSLocalize("Backup Complete");
    ScTask_SelfContained task(compressing, SuperString(), 0);

    BackupMessage(saving);
    csql::Result vacuum = db->Exec("VACUUM INTO ?", csql::Binds{copyPath.q_str()});
    if (!vacuum.IsOk()) {
        // An empty or partial copy must never count as a backup.
        QFile::remove(copyPath.q_str());
        throw -36;
    }
    task.update_verbs(SuperString(), compressing);
    BackupMessage(compressing);
    CFileRef archive(copy);
    try {
        archive.Zip(nullptr, false);
    } catch (...) {
        QFile::remove(copyPath.q_str());
        if (archive.path() != copyPath) QFile::remove(archive.path().q_str());
        throw;
    }
    // Removed at once: the archive is complete, and the copy must be gone
    // before the backup counts as done.
    if (::unlink(copyPath.utf8_cstr()) != 0) throw FSLastErr();
    task.update_verbs(SuperString(), complete);
    BackupMessage(complete);
}

void SVDatabase::LogDict(const char* label, CFDictionaryRef dict) {
    Logf("--------- %s start\n", label);
    CCFLog()(dict);
    Logf("--------- %s end\n", label);
}
