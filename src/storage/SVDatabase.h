#pragma once
// The library's SQL song store. There is a store while a main handle
// exists: the main thread uses it, and each worker thread gets a clone of
// its own on first use, which the thread system releases when the thread's
// work is done. Without a main handle every thread gets null, and callers
// skip their SQL work.

#include <memory>

#include "platform/cf/CFBase.h"

// The key that names a whole song row.
constexpr UInt32 kSVDatabase_WholeRow = 0x2A2A2A2A; // '****'

class CPlayListItem;

class SVDatabase {
public:
    SVDatabase() = default;
    SVDatabase(const SVDatabase&) = delete;
    SVDatabase& operator=(const SVDatabase&) = delete;
    virtual ~SVDatabase();

    // The calling thread's handle: null without a main handle; the main
    // handle on the main thread and on threads the thread system did not
    // set up; on a worker its clone, made on first use.
    static SVDatabase* Get();
    // Releases the calling worker's clone; nothing when it has none.
    static void UnGet();
    // Whether the calling thread holds a clone.
    static bool HasHandle();
    // Handles alive in the process, the main one included.
    static int LiveCount();

    // Opens the main handle (once); the store's schema comes with it.
    static SVDatabase* OpenMain();
    // Makes the handle the main one in place of the one there (tests install
    // doubles); answers it.
    static SVDatabase* InstallMain(std::unique_ptr<SVDatabase> handle);
    // Destroys the main handle.
    static void DisposeMain();
    // Makes the store when the library has none yet; so far nothing.
    static void Convert();
    // A developer's check: converts when there is no store; the handle.
    static SVDatabase* Test();

    // ---- Song rows. The song table comes with the SQL store itself; until
    // then no row exists and adding or deleting one changes nothing.
    virtual bool SongExists(unsigned long songID);
    // Inserts the song's empty row; true when it was added.
    virtual bool AddSong(unsigned long songID);
    // kSVDatabase_WholeRow deletes the row and its search rows, any other
    // key clears that column; true when something was deleted.
    virtual bool Delete(unsigned long songID, UInt32 key);

    // ---- Playlist rows: one per song item (playlist ID, PLI ID, song ID,
    // manual position). They come with the SQL store itself; until then no
    // row exists and the changes change nothing.
    virtual bool SongExistsInLibrary(unsigned long songID);
    virtual bool PlaylistItemExists(unsigned long plID, unsigned long pliID);
    // False for items that are no song items.
    virtual bool PlaylistItemExists(CPlayListItem* item);
    virtual bool PlaylistAddItem(CPlayListItem* item);
    virtual void PlaylistRemoveItem(unsigned long plID, unsigned long pliID);
    virtual void PlaylistRemoveItem(CPlayListItem* item);
    // The row takes the item's manual position.
    virtual void PlaylistUpdateItem(CPlayListItem* item);
    // The row takes the item's PLI ID.
    virtual void PlaylistUpdatePLI_ID(CPlayListItem* item);

    // ---- Transactions: begin and commit pair up and nest per handle; the
    // outermost pair comes with the SQL store itself, so far they do nothing.
    virtual int begin();
    virtual int commit();
};
