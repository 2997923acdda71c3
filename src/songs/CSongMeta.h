#pragma once
// The metadata container every song owns. Besides the container's own work
// it caches the song's ID, keeps every value but the ID in the song's row of
// the SQL song store while there is one, derives a few values on demand
// (format, bit rate, trimmed length, store name, copy flags), fetches the
// values of the song's metadata file when one is missing (again whenever the
// file has changed since it was read), and
// reacts to every change: the playing audio and graphics follow, the lists
// that show the song are refreshed a moment later, the library (or the
// song's store list) is marked dirty and the song's files get a push.
//
// Used from the main thread and from workers; the store handle is the
// calling thread's (SVDatabase::Get), and reactions that touch the user
// interface or the library run on the main thread or are posted there.

#include <atomic>
#include <string>

#include "platform/files/FSRef.h"
#include "songs/CMeta.h"
#include "threads/CMutex.h"

class SVDatabase;

class CSongMeta : public CMeta {
public:
    explicit CSongMeta(CSong* song);
    // Deletes the song's row from the SQL song store, unless the application
    // quits (the row then stays for the next start).
    ~CSongMeta() override;

    // Also while a store catalogue builds the song, or the song itself is
    // being filled in bulk.
    bool IsAddingToLibrary() override;
    CSong* GetSong() override { return i_songP; }

    CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) override;
    // With the SQL store every key but 'soID' comes from the row, as a value
    // the caller releases.
    CData* GetData(UInt32 key, bool willRelease, char mode) override;
    long GetAsInteger(UInt32 key) override;
    void CB_ValueSet(UInt32 key, CData* value) override;
    void ValueWasSet(UInt32 key, CData* valueP, bool writeThrough) override;
    bool SetData(UInt32 key, CData* valueP, bool force) override;
    using CMeta::SetValue;
    bool SetValue(UInt32 key, CFStringRef text) override;
    bool SetValue(UInt32 key, long value) override;
    bool SetValue(UInt32 key, BoolValueType value) override;
    bool SetValue(UInt32 key, CFDateRef date) override;
    bool DeleteData(UInt32 key, bool keepReference) override;
    // With the SQL store: the song's row.
    CFMutableDictionaryRef CopyAllKeys_AsDict(bool asPath) override;

    // The cached ID; with resolve a -2 is looked up first.
    unsigned long GetSongID(bool resolve);
    void UpdateSongID(unsigned long id) { i_songID = id; }
    // Before a part of the song's file name changes, a saved library song
    // finds its cache files under the name it has now.
    void GetCacheIfNecessary(UInt32 key);

    // Set once the song's metadata file was read (or need not be: a song
    // loaded from the SQL store has its values in its row).
    CMutex_bool i_pulledB{false};
    // The song's metadata file has just been read: a missing value is
    // fetched from it again only once it has changed.
    void NoteMetaFileRead(const FSRef& file);
    // Nesting of the lazy fetch from the metadata file; it runs only in the
    // outermost lookup.
    std::atomic<SInt16> i_pullDepth{0};
    // The song belongs to a music store: it is never pushed and never
    // fetches from a metadata file.
    CMutex_bool i_storeSongB{false};
    // A store catalogue is building the song: values go straight into the
    // SQL store and nothing reacts. Set once, right after the song is made.
    bool i_parserSongB = false;

private:
    // The store when it exists and key is routed to it.
    SVDatabase* RoutedStore(UInt32 key);
    CData* FormatValue();
    CData* StoreValue(UInt32 key);
    CData* FetchFromMetaFile(UInt32 key, bool willRelease, bool* noStoreOut);
    // Whether the metadata file may hold more than was read from it: the
    // song's stored file when it is not as it was at the last read; a song
    // with none stored looks for one once.
    bool MetaFileChanged();

    // What identifies the metadata file's contents as last read.
    struct FileStamp {
        UInt64 device = 0;
        UInt64 inode = 0;
        SInt64 size = -1;
        SInt64 modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::string& path);
    CMutex i_stampMutex;
    FileStamp i_readStamp;
    std::atomic<bool> i_searchedB{false};

    std::atomic<unsigned long> i_songID;
    CSong* i_songP;
};
