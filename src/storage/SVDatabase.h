#pragma once
// The library's SQL song store "Songs.vsql": a row per song with a column per
// metadata key, the song rows of every playlist, and a full-text index over
// the song texts. A music store's catalogue uses the same format in a file of
// its own.
//
// Handles: there is a store while a main handle exists. The main thread uses
// it; each worker thread gets a connection of its own to the same file on
// first use (Get), which the thread system releases when the thread's work is
// done. Without a main handle every thread gets null, and callers skip their
// SQL work. A handle is used only on its own thread.
//
// Every value a statement carries (song texts, search rows, filter words,
// paths) is bound; column names come only from the store's key list, in
// backquotes.

#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "songs/CData.h"
#include "songs/CSortSpec.h"
#include "storage/csql_Database.h"
#include "threads/CMutex.h"

class CData_SongFile;
class CFileRef;
class CPlayList;
class CPlayListItem;
class CSong;
class CM_SortSpec;
class FilterData;

// The key that names a whole song row.
constexpr UInt32 kSVDatabase_WholeRow = 0x2A2A2A2A; // '****'

// A status thrown when the library's store cannot be made or upgraded.
constexpr int kSVDatabase_SchemaErr = -802;
// A status thrown when the library's store fails SQLite's quick check: it is
// refused as it is, nothing written into it.
constexpr int kSVDatabase_Damaged = -803;

// The totals of one song row that a search hands to the playlist summary:
// 'Tsrt', 'Tend', 'drtn' and 'SIZE'.
struct SummaryBlock {
    SInt32 i_start = 0;
    SInt32 i_end = 0;
    SInt32 i_duration = 0;
    SInt32 i_size = 0;
};

// The sums of a list's SummaryBlocks.
struct SummaryTotals {
    unsigned long count = 0;
    UInt32 duration = 0;
    UInt64 size = 0;
};

// A song and the store playlist that owns it ('plID').
struct SwapRec {
    uint64_t song_ID = 0;
    uint64_t owning_store_pl_ID = 0;
};

class SVDatabase : public csql::Database {
public:
    // ---- The file and its handles.

    // Opens the file and creates or upgrades its schema. A library store
    // (isStore false) is checked first: a damaged one throws -803 before
    // anything is written; one whose schema fails throws -802, everything
    // the schema work wrote taken back. On success it becomes the main
    // handle. A music store's database never does. With holdOpen the schema
    // work stays in a transaction the caller ends: a load that refuses the
    // store afterwards takes that back as well.
    SVDatabase(const SuperString& path, bool isStore, bool holdOpen = false);
    // A clone for the calling thread: a second connection to the other's
    // file, no schema work.
    explicit SVDatabase(SVDatabase* other);
    ~SVDatabase() override;

    // The calling thread's handle: null without a main handle; the main
    // handle on the main thread and on threads the thread system did not set
    // up; on a worker the one in its slot, a clone of the main handle made on
    // first use.
    static SVDatabase* Get();
    // Empties the calling thread's slot and destroys what it held.
    static void UnGet();
    // Puts db into the calling thread's slot and hands back what was there.
    static SVDatabase* SwapDB(SVDatabase* db);
    // Sets (or, with null, clears) the main handle without destroying one.
    static void SetOriginal(SVDatabase* db);
    // A new connection to the main handle's file, made on and for the
    // calling thread, which alone uses it; null without a main handle.
    // generation gets the main handle's generation it was made under.
    static std::unique_ptr<SVDatabase> CloneMain(uint64_t* generation);
    // Whether the main handle is still the one of that generation.
    static bool IsMainGeneration(uint64_t generation);
    // Whether there is a main handle.
    static bool Exists();
    // Whether the calling thread's slot holds a handle.
    static bool HasHandle();
    // Handles alive in the process, the main one included.
    static int LiveCount();

    // Opens "Songs.vsql" in the library folder (made when missing) as the
    // main handle, once; the main handle, or null when it cannot be had.
    static SVDatabase* OpenMain();
    // Makes the handle the main one in place of the one there (tests install
    // stand-ins); answers the calling thread's handle.
    static SVDatabase* InstallMain(std::unique_ptr<SVDatabase> handle);
    // Destroys the main handle.
    static void DisposeMain();

    // "Songs.vsql" in the library folder; with create made empty when
    // missing. The answer says whether the file is there; out gets it.
    static bool DBFile_Exists(CFileRef* out, bool create);
    // Copies the calling thread's database, zipped, into the backups folder
    // beside it; nothing while SQLite's rollback journal lies beside it.
    // Throws a status on failure and leaves no partial file behind.
    static void Backup();
    static void LogDict(const char* label, CFDictionaryRef dict);
    // Whether searches, sorts and the view log their statements.
    static bool LogQueries() { return false; }

    // ---- Schema.
    bool IsStore() const { return i_isStoreB; }
    // The song table's keys in column order, 'soID' first.
    const std::vector<UInt32>& GetColumnOrder() const { return i_columnOrder; }
    // Whether the key's column exists in the file.
    bool ColumnExists(UInt32 key);
    // The column definition: the backquoted name and its type.
    SuperString GetColumnType(UInt32 key);
    static SuperString TraitToSQLType(UInt32 key, CData::ValType type);
    // Makes the key's index; true without SQL for a pop-up valued key.
    bool AddIndex(UInt32 key);
    // The key's column name in backquotes; empty for a key that is not in
    // the store's key list (after an assertion).
    SuperString ColumnName(UInt32 key) const;

    // ---- Transactions. Nested per handle: only the outermost pair sends
    // "BEGIN IMMEDIATE" and "COMMIT". Long loops call checkpoint after each
    // row: more than 5 s after the last one it commits and opens anew.
    virtual int begin();
    virtual int commit();
    // Ends the transaction whatever its level and takes back everything
    // written in it.
    int rollback();
    long checkpoint();
    long GetTransactionLevel() { return i_transaction_levelL.Get(); }
    // The clock of checkpoints (absolute seconds); null restores the system's.
    static void SetClock(double (*clock)());
    static double ClockNow();

    // ---- Loading and conversion (main thread, start-up).
    // Opens the library's store and loads its songs into the library; false
    // when there is no store file (and no backup to restore) or it cannot be
    // opened. A store that fails the quick check or whose rows cannot all be
    // read is refused whole and set aside as it is ("Songs.vsql.damaged");
    // the newest backup then takes its place, and without one the library
    // loads as for a lost store. One alert says so.
    static bool DBFile_Load(bool create);
    // Renames a refused store and its SQLite companions aside, under the
    // first free name "<store>.damaged", "<store>.damaged 2", …; the name
    // taken, or empty when it could not be renamed.
    static SuperString SetAside(const SuperString& path);
    // Builds the store from the library when it has none.
    static void Convert();
    static void ConstructPlayLists();
    static void ConstructLibraryAndStorePlayLists();
    static void RemoveMissingPlaylists();
    // Adds to the playlist the song items only the store has.
    void Playlist_Mirror_SQL_to_DB(unsigned long plID);
    // Writes a row for every song item of the playlist.
    void Playlist_Mirror_DB_to_SQL(unsigned long plID);
    // A library song backed by its row, its metadata counted as pulled.
    static CSong* GetNew_CSong(unsigned long songID);
    static CSong* GetNew_CSong(const csql::Row& row);
    // Writes every entry of a dictionary of four-character keys.
    void SetAllKeys(unsigned long songID, CFDictionaryRef dict);
    // +1: the song's non-null columns; empty for an unknown song.
    CFMutableDictionaryRef CopyAllKeys(unsigned long songID);
    CFMutableDictionaryRef CopyAllKeys(csql::Row& row);
    // Converts the library when there is no handle; the handle.
    static SVDatabase* Test();

    // ---- Song and playlist rows.
    virtual bool SongExists(unsigned long songID);
    // Inserts the song's empty row; -2 asks for a new ID. Answers the ID.
    virtual unsigned long AddSong(unsigned long songID);
    long size();
    long size_playlists();
    // The IDs of the lists that have rows, in order (a NULL list left out).
    // complete, when given, says whether all of them could be read.
    std::vector<unsigned long> StoredListIDs(bool* complete = nullptr);
    long PlaylistSize(unsigned long plID);
    virtual bool SongExistsInLibrary(unsigned long songID);
    virtual bool PlaylistItemExists(unsigned long plID, unsigned long pliID);
    // False for items that are no song items.
    virtual bool PlaylistItemExists(CPlayListItem* item);
    bool PlaylistAddItem(unsigned long plID, unsigned long pliID, unsigned long songID, long sortIndex);
    // True without SQL for items that are no song items.
    virtual bool PlaylistAddItem(CPlayListItem* item);
    virtual void PlaylistRemoveItem(unsigned long plID, unsigned long pliID);
    virtual void PlaylistRemoveItem(CPlayListItem* item);
    // oldSortIndex 0: whatever the row's index is.
    void PlaylistUpdateItemSortIndex(long newSortIndex, unsigned long plID, unsigned long pliID, long oldSortIndex);
    // The row takes the item's manual position.
    virtual void PlaylistUpdateItem(CPlayListItem* item);
    // The column's value in the item's row; -1 for none, 0 or a non-song item.
    long GetDataFromPLI(CPlayListItem* item, UInt32 column);
    void Set_PLI_ID(unsigned long plID, UInt32 column, long value, unsigned long newPliID);
    // The PLI ID of the row whose column holds the value: 0 without a row.
    long Get_PLI_ID(unsigned long plID, UInt32 column, long value);
    // While it lives, Get_PLI_ID by sort index in the list's rows is
    // answered from one read of them all (a list's file is read item by item
    // at a load, each item asking for its row); a change this handle makes
    // to playlist rows is followed or has them read again. Main thread.
    class ScListRowIDs {
    public:
        ScListRowIDs(SVDatabase* sql, unsigned long plID);
        ~ScListRowIDs();
        ScListRowIDs(const ScListRowIDs&) = delete;
        ScListRowIDs& operator=(const ScListRowIDs&) = delete;

    private:
        void* i_keptP;
    };
    // The row takes the item's PLI ID.
    virtual void PlaylistUpdatePLI_ID(CPlayListItem* item);
    void PlaylistSwapSongID(const SwapRec& a, const SwapRec& b);

    // ---- Search filters and the song table's query (main thread).
    FilterData* qt_get_SearchFilter(unsigned long plID, bool lookOnly);
    void qt_set_SearchFilter(unsigned long plID, FilterData& filter, const std::vector<uint64_t>& ids,
                             const std::string& idsText, bool force);
    void qt_remove_SearchFilter(unsigned long plID);
    // The WHERE-clause fragment that restricts the view to the playlist's
    // filter; its values are appended to binds.
    QString qt_get_SearchFilterStr(unsigned long plID, csql::Binds* binds);
    // The table's column names in table order.
    QStringList GetColumnsForTable(const QString& table);
    QString BuildSelectString(unsigned long plID);

    // ---- The view's rows and columns (main thread).
    int GetNumColumns();
    UInt32 LogicalIndexToKey(int column);
    int KeyToLogicalIndex(UInt32 key);
    // Virtual: a stand-in store answers for its own rows.
    virtual QModelIndex PLI_ID_to_ModelRowIndex(uint64_t pliID);
    virtual uint64_t ModelRowIndex_to_PLI_ID(int row, bool fromModel);
    void GetViewItemVec(std::vector<uint64_t>& out);
    uint64_t GetVisual_PLI_ID(bool first);

    // ---- Searching, sorting and summaries (worker threads, each on its own
    // handle).
    // The playlist's PLI IDs in the spec's order (its keys, then the item
    // order). Answers 0 or -1 when the statement failed.
    virtual int Sort(unsigned long plID, const CM_SortSpec& spec, std::vector<uint64_t>& ids);
    // The PLI IDs of the job's playlist that hold every token of the job in
    // one of its columns (an empty text: any value), in the job's order; an
    // "=" text or a number compares whole values. Unless the job's task is
    // stopped meanwhile, fills blocks (when given) with the found items'
    // totals and posts the result to the main thread as the list's search
    // filter. Answers 0 or -1 when the statement failed.
    virtual int Search(FilterData& job, std::vector<uint64_t>& ids, std::vector<SummaryBlock>* blocks);
    // The items Search finds, in the same order, for a caller that keeps
    // them to itself: no totals, nothing posted, no list's search filter
    // touched. Stops early when the job's task (if any) is stopped.
    int Find(FilterData& job, std::vector<uint64_t>& ids);
    // Posts a finished search to the main thread, where it becomes the
    // playlist's search filter; any thread, with or without a store.
    static void SetSearchResult(unsigned long plID, FilterData* job, const std::vector<uint64_t>& ids);
    // Appends the totals of the list's items, of those in list (decimal PLI
    // IDs joined by ",") when it is not empty.
    void GetSummaryBlock(CPlayList* playlist, std::vector<SummaryBlock>& blocks, const std::string& list);
    // The whole list's rows added up in one statement, exactly as the
    // summary adds up GetSummaryBlock's blocks: how many, the trimmed length
    // (modulo 2^32) and the positive sizes. False when the statement failed.
    bool GetSummaryTotals(unsigned long plID, SummaryTotals& totals);
    // Whether the file has the trigram index that narrows searches, and
    // whether this handle uses it (the measurements compare both ways).
    bool HasSearchIndex();
    void UseSearchIndex(bool use) { i_searchIndexL = use ? -1 : 0; }
    // Whether this handle's word searches may be answered from the file's
    // search cache (SVSearchCache) while it has the trigram index; the
    // tests and measurements compare both ways.
    void UseSearchCache(bool use) { i_searchCacheB = use; }

    // ---- Whole playlists.
    enum UpdateTableType : int {
        kUpdate_ClearTempMark = 1,
        kUpdate_PurgeTempStores = 2,
        kUpdate_DeleteStoreSongs = 3,
        kUpdate_DeletePlaylistRows = 4,
        kUpdate_RemoveFromLibrary = 5,
    };
    void UpdateSongTables(unsigned long plID, UpdateTableType type);
    // Whether songs of the store belong to the list (a music store's, a
    // disc's).
    bool OwnsSongs(unsigned long plID);
    // The sorted IDs of the library's song lists (not frozen copies), and of
    // the playlists the store holds rows of (the library and 0 left out).
    void GetDBPlaylistLists(bool log, std::vector<unsigned long>& library, std::vector<unsigned long>& store);

    // ---- The song table's window (main thread): the model holds the rows
    // that fit in the table and one more, never the whole list; the
    // window's own vertical scroll bar stands for the whole list, its value
    // the first row shown. Without a browser window one row is loaded.
    // The rows the playlist shows: its search's results, else its rows its
    // filter lets through.
    int GetRowCount(unsigned long plID);
    // Sets the scroll bar up for the playlist and loads the window at
    // scroll, lowered to the last page.
    void SelectSongTable(unsigned long plID, int scroll);
    // Loads the window whose first row is first: a search's results in
    // their order (reversed while the table sorts descending), else the
    // rows the filter lets through in the playlist's sort.
    void SelectSongTableForScroll(unsigned long plID, int first);
    // Selects the shown playlist's selected items in the table again; with
    // check, reports the table's selection signals left blocked.
    void RestoreSelection(bool check);

    // ---- Typed values: write, read, delete one value of one song. A true
    // write means the statement ran; a true read that a value was found.
    // Text: trimmed, "-" or nothing deletes, "--" stores "-", unchanged text
    // writes nothing (unless forced or the library loads in bulk).
    bool SetValue(unsigned long songID, UInt32 key, const SuperString& text, bool force);
    bool SetValue(unsigned long songID, UInt32 key, int value, bool force);
    bool SetValue(unsigned long songID, UInt32 key, BoolValueType value);
    bool SetValue(unsigned long songID, UInt32 key, double value, bool force);
    bool SetValue(unsigned long songID, UInt32 key, CFDateRef date, bool force);
    // Throws 1 for null or empty data, -811 when the statement cannot be
    // made; true when a row changed.
    bool SetValue(unsigned long songID, UInt32 key, CFDataRef data);
    bool SetValue(unsigned long songID, UInt32 key, CFDictionaryRef dict);
    bool SetValue(unsigned long songID, UInt32 key, CData_SongFile* file);
    bool SetValue_CFType(unsigned long songID, UInt32 key, CFTypeRef value);
    bool SetValue(unsigned long songID, CData* value);

    bool GetAs_String(unsigned long songID, UInt32 key, SuperString* out);
    bool GetAs_SInt32(unsigned long songID, UInt32 key, int* out);
    bool GetAs_Bool(unsigned long songID, UInt32 key, BoolValueType* out);
    bool GetAs_Double(unsigned long songID, UInt32 key, double* out);
    bool CopyAs_Date(unsigned long songID, UInt32 key, ScCFReleaser<CFDateRef>* out);
    bool CopyAs_Data(unsigned long songID, UInt32 key, CCFData* out);
    bool CopyAs_Dict(unsigned long songID, UInt32 key, CCFDictionary* out);
    // A new file value the caller releases.
    bool GetNew_CSongFile(unsigned long songID, UInt32 key, CData_SongFile** out);
    bool CopyAs_CFType(unsigned long songID, UInt32 key, ScCFReleaser<CFTypeRef>* out);
    // The stored value as an ephemeral value of the song's metadata, else
    // (mode 1, or 2 while the metadata derives values) the metadata's own
    // copy. out receives a reference the caller releases.
    bool CopyAs_CData(CSong* song, UInt32 key, char mode, CData** out);
    bool CopyAs_CData(unsigned long songID, UInt32 key, char mode, CData** out);

    // kSVDatabase_WholeRow deletes the row and its search rows, any other
    // key clears that column and its search rows.
    virtual bool Delete(unsigned long songID, UInt32 key);

protected:
    // A handle without a connection, for stand-ins of a store.
    SVDatabase();

private:
    // Gives the connection the text order its sorted statements name.
    void InstallTextOrder();
    bool BuildSchema();
    bool CreateSearchTables();
    // The search statement over the words (as bound), the columns (an SQL
    // list) and the order, handing each found item to take until it answers
    // false; false when the statement failed.
    bool SearchStatement(const std::vector<QString>& texts, const QString& columns, const SuperString& order,
                         unsigned long plID, bool indexed, bool log, const std::function<bool(uint64_t)>& take);
    // The found items and their IDs as a decimal list joined by ",";
    // aborted says that the job's task was stopped meanwhile.
    int FindItems(FilterData& job, std::vector<uint64_t>& ids, std::string& list, bool& aborted);
    // A number or an "=" text: whole values of the song's columns.
    int FindValues(FilterData& job, std::vector<uint64_t>& ids, std::string& list, bool& aborted);
    // The spec's keys that the tables have ('piIx' when none).
    CM_SortSpec ColumnsOnly(const CM_SortSpec& spec) const;
    // The trigram index over the search rows, kept in step by triggers on
    // their lookup rows; made and filled when the file lacks it.
    bool CreateSearchIndex();
    // The search rows are plain text (never quote-doubled): fills them anew
    // from the song texts in a file that held the older form.
    bool RebuildSearchRows();
    // The key's kind; ValType_NONE for a key without traits.
    static CData::ValType KindOf(UInt32 key);
    static bool IsPopup(UInt32 key);
    // The first row's column 0 of "SELECT `key` FROM song WHERE soID = ?".
    csql::Row ReadColumn(unsigned long songID, UInt32 key);
    // "UPDATE song SET <column> = value WHERE soID = songID"; a null value
    // clears the column.
    csql::Result UpdateColumn(unsigned long songID, const SuperString& column, const QVariant& value);
    void RenewSearchRow(unsigned long songID, UInt32 key, const SuperString& text);
    bool DeleteSearchRows(unsigned long songID, UInt32 key);
    // The playlist pass of the load: doubled sort indexes renumbered. False
    // when the rows could not all be read.
    bool ValidatePlaylists();
    // Opens the file as the main handle and loads its songs: 0, or
    // kSVDatabase_Damaged for a store refused, or another status when it
    // cannot be had at all.
    static int OpenAndLoad(const SuperString& path);
    // The schema steps of BuildSchema, inside its transaction.
    bool BuildSchemaSteps();

    // The order of a playlist's rows under its filter and sort, read whole
    // once so that a window anywhere in it is picked out by its items
    // instead of the list being sorted again at every scroll step; good
    // while the file is unchanged.
    struct ViewOrder {
        unsigned long plID = 0;
        // The filter with its values and the ORDER BY it was read under.
        QString key;
        uint64_t writes = 0;
        bool validB = false;
        std::vector<uint64_t> ids;
    };
    // The kept order for the playlist's filter and sort, read anew when
    // the file changed or another one is asked for; null when it cannot be
    // read.
    const std::vector<uint64_t>* ViewOrderFor(unsigned long plID, const QString& filter, const csql::Binds& binds,
                                              const QString& order, bool readIfMissing);

    double i_lastCheckpoint = 0;
    CMutexT_IncDec<long> i_transaction_levelL{0};
    QHash<uint64_t, int> i_viewMap;
    std::vector<uint64_t> i_viewItems;
    ViewOrder i_viewOrder;
    bool i_isStoreB = false;
    std::map<unsigned long, std::unique_ptr<FilterData>> i_searchFilters;
    std::vector<UInt32> i_columnOrder;
    // Whether the file has the search index: -1 not yet asked.
    long i_searchIndexL = -1;
    bool i_searchCacheB = true;
};

// " ORDER BY " and the spec's keys, backquoted, each with the spec's
// direction, 'piIx' added as the last tie-break; the item keys from the
// playlist table unless allFromSong. Text keys are ordered by the store's
// text order (SVTextOrder), as the lists' sorts in memory order them.
// Throws std::out_of_range for an empty key chain.
SuperString GetOrderQueryStr(const CM_SortSpec& spec, bool allFromSong);

// Hides the main handle for a main-thread scope: every thread's Get answers
// null meanwhile.
class ScNoSql {
public:
    ScNoSql();
    ~ScNoSql();
    ScNoSql(const ScNoSql&) = delete;
    ScNoSql& operator=(const ScNoSql&) = delete;

private:
    SVDatabase* i_savedP;
};
