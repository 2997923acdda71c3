#pragma once
// The operations that touch every item of a list (saving it, copying its
// songs, cleaning a rotation, finding items, disc information, preparing a
// burn, duplicating songs) as one visitor applied to each item, chosen by an
// action code the library's own for-each loops share; the records those
// actions take; and the two walks that run such functors over a list's item
// vector or over a selection.

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/SuperString.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
#include "playlists/CMutex_PLIVec.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

class CPlayList;
class CPlayListItem;
struct CPW_ProgData;
class CPW_TaskRec;
class CSong;

// The data of the save actions 1 and 5 to 8: the array the item
// dictionaries go into, and the worker task row with its progress, if any.
struct SDB_SaveRec {
    CFMutableArrayRef i_arrayP = nullptr;
    CPW_TaskRec* i_taskP = nullptr;
    CPW_ProgData* i_progP = nullptr;
};

// The data of the copy actions 3 (counting) and 4 (copying): the songs
// counted and the folder they go to (grown with copying playlist files).
struct SDB_CopyListRec {
    long i_songCount = 0;
    FSRef i_folder;
};

enum SDB_FindByType : int {
    kSDB_FindBy_NameAlbum = 1,  // name and album byte for byte, and the track unless -1
    kSDB_FindBy_NameArtist = 2, // every item of that name and artist
    kSDB_FindBy_FileName = 3,
    kSDB_FindBy_Equivalent = 4, // another item of that name and album
    kSDB_FindBy_SongID = 5,     // every item of the song
};

// The data of the find action 20. Callers fill in what their kind reads.
struct SDB_FindRec {
    SDB_FindByType i_kind = kSDB_FindBy_NameAlbum;
    std::string i_name;   // kind 1, UTF-8
    SuperString i_text;   // kinds 2 (name) and 3 (file name)
    std::string i_album;  // kind 1, UTF-8
    SuperString i_artist; // kind 2
    SInt16 i_track = -1;
    unsigned long i_id = SDB_kUninitializedID; // kind 4: the PLI ID passed by; kind 5: the song
    CSong* i_songP = nullptr;                  // kind 4
    CPlayListItem* i_foundItemP = nullptr;
    CSong* i_foundSongP = nullptr;
    std::vector<unsigned long>* i_idsP = nullptr; // kinds 2 and 5
};

class SDB_ForEachPLI {
public:
    // The visitor: one call per item; true ends the walk (an item was
    // found). A failure is thrown as a status.
    class Data {
    public:
        Data(CPlayList* list, SDB_ForEachType action, void* data);
        bool operator()(CPlayListItem* item);

        CPlayList* i_plP;
        SDB_ForEachType i_action;
        // Items visited so far; the entry index of the actions 40 to 43.
        UInt32 i_curL = 0;
        // All the list's items, walked or not.
        UInt32 i_count;
        UInt32 i_lastTick = 0;
        void* i_dataP;

    private:
        bool Act(CPlayListItem* item);
        bool Find(CPlayListItem* item);
        void WriteDiscInfo(CPlayListItem* item, const FDB_Entry* entry);
        void PrepareBurn(CPlayListItem* item);
        void DuplicateSong(CPlayListItem* item);
        void Progress();
    };
};

// A worker's ForEachPLItem, run on the main thread; the list is looked up
// by its ID (-1730 when it is gone by then).
class CMainThread_ForEachPLItem : public CMainThreadProc {
public:
    CMainThread_ForEachPLItem(CPlayList* list, SDB_ForEachType action, void* data, int& result);
    void operator()() override;

private:
    unsigned long i_plID;
    SDB_ForEachType i_action;
    void* i_dataP;
    int& i_result;
};

// The item-vector walk: the item pointers are copied under the vector's lock
// (whose latched error is thrown) and walked without it, from first up to
// end (-1: all), empty slots passed by; true from the functor ends it.
template <class F>
void ForEach_Range(CMutex_PLIVec& vec, F&& functor, long first, long end, bool /*noIdle*/) {
    std::vector<CPlayListItem*> items;
    {
        ScMutex lock(&vec);
        if (int err = vec.GetError()) throw err;
        items.reserve(size_t(vec.index_end()));
        items.push_back(nullptr);
        for (long i = 1; i < vec.index_end(); ++i) items.push_back(vec[static_cast<unsigned long>(i)]);
    }
    const long size = long(items.size());
    if (end == -1) end = size;
    if (first > size) AssertAlert("startIndS <= sizeL", __FILE__, __LINE__);
    if (end > size) AssertAlert("endIndS <= sizeL", __FILE__, __LINE__);
    end = std::min(end, size);
    for (long i = std::max(first, 0L); i < end; ++i)
        if (CPlayListItem* item = items[size_t(i)])
            if (functor(item)) break;
}

// The selection walk: each ID of the selection, resolved through lookup,
// first..end-1 forwards or end-1 down to first backwards (end -1 or size + 1:
// the size); missing items passed by, the functor's answer ignored. What the
// functor throws becomes the status (an integer as it is, out of memory -41,
// -600, -617, any other -5361); 0 otherwise.
template <class F>
int SDB_Selection_ForEach_Range(const SDB_Selection& sel, const SDB_Selection& lookup, F&& functor,
                                long first, long end, bool backwards) {
    const SDB_ItemVec ids = sel.GetItemVec();
    const long size = long(ids.size());
    if (end == -1 || end == size + 1) end = size;
    if (first > size) AssertAlert("curIndS <= sizeL", __FILE__, __LINE__);
    if (end > size) AssertAlert("endIndS <= sizeL", __FILE__, __LINE__);
    if (first > end) AssertAlert(backwards ? "curIndS >= endIndS" : "curIndS <= endIndS", __FILE__, __LINE__);
    first = std::max(first, 0L);
    end = std::min(end, size);
    return CallMapped([&] {
        if (backwards) {
            for (long i = end - 1; i >= first; --i)
                if (CPlayListItem* item = lookup.GetPLItem(ids[size_t(i)])) functor(item);
        } else {
            for (long i = first; i < end; ++i)
                if (CPlayListItem* item = lookup.GetPLItem(ids[size_t(i)])) functor(item);
        }
        return 0;
    });
}
