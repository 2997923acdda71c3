#pragma once
// A singer of the venue. So far: the ID, the name (in its file-name-safe
// form), the present flag, the expanded row, the own list and the three
// lists, the dirty and saving state, and the metadata critical section with
// its adding-to-library mark, which holds the change reactions off.

#include "foundation/SuperString.h"
#include "threads/CMutex.h"

class CPlayList;
class CSongDatabase;

class CSinger {
public:
    CSinger(CSongDatabase* db, unsigned long singerID, const SuperString& name);
    virtual ~CSinger() = default;
    CSinger(const CSinger&) = delete;
    CSinger& operator=(const CSinger&) = delete;

    unsigned long GetSingerID() const { return i_singerID; }
    void SetSingerID(unsigned long id) { i_singerID = id; }
    // 'SNGR', file-name safe.
    SuperString GetName() const { return i_name; }
    // A value of the singer's metadata as text: so far the readable name
    // ('SNGR'); every other key is empty.
    virtual SuperString GetMetaString(UInt32 key) const;
    // Whether the singer is the KJ; so far no singer is.
    virtual bool Get_IsKJ() const { return false; }
    CSongDatabase* GetDB() const { return i_db; }

    bool GetPresent() const { return i_presentB; }
    virtual void SetPresent(bool present) { i_presentB = present; }
    // The row is expanded in the sources browser ('Twrl').
    bool GetTwirled() const { return i_twirledB; }
    void SetTwirled(bool twirled) { i_twirledB = twirled; }

    // The singer's own list (source type 14), the parent of the three.
    CPlayList* GetPlayList() const { return i_playListP; }
    void SetPlayList(CPlayList* list) { i_playListP = list; }
    // 0 Tonight, 1 Favorites, 2 History.
    CPlayList* GetPlayList(short kind) const;
    void SetPlayList(short kind, CPlayList* list);

    virtual bool IsSaving() { return false; }
    // True also marks the library dirty.
    virtual void SetDirty(bool dirty);
    bool IsDirty() const { return i_dirtyB; }
    // The three lists point to the singer's own list.
    virtual void UpdateListsParentIDs() {}

    // Held while the singer's metadata changes; with the mark raised, a
    // change does not run the metadata's change reactions.
    CMutex i_metaCritical;
    bool i_addingToLibB = false;

private:
    CSongDatabase* i_db;
    unsigned long i_singerID;
    SuperString i_name;
    bool i_presentB = false;
    bool i_twirledB = false;
    bool i_dirtyB = false;
    CPlayList* i_playListP = nullptr;
    CPlayList* i_listsP[3] = {nullptr, nullptr, nullptr};
};
