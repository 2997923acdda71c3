#include "songs/CSongAlbumList.h"

#include <algorithm>
#include <memory>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CSemaphore.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"

namespace {

const UInt32 kNameKey = CharToOSType("name");
const UInt32 kArtistKey = CharToOSType("arts");

// Versions of a song share its name and artist; the library's name order
// then sorts them by album, so they stand together in it.
int CompareVersions(CSong* a, CSong* b) {
    for (UInt32 key : {kNameKey, kArtistKey}) {
        CData* mine = a->GetMeta()->CopyData(key, CMeta::kRead_IfCalc);
        CData* theirs = b->GetMeta()->CopyData(key, CMeta::kRead_IfCalc);
        const int result = !mine || !theirs ? int(bool(mine)) - int(bool(theirs)) : mine->CompareTo(*theirs);
        if (mine) mine->Release();
        if (theirs) theirs->Release();
        if (result != 0) return result;
    }
    return 0;
}

// The search, on a worker: at once when made on one, else as a background
// task while the main thread waits on the semaphore.
class CT_AllocAlbumList : public CT_Preemptive {
public:
    CT_AllocAlbumList(CSongAlbumList* list, CSong* song, std::shared_ptr<CSemaphore> done,
                      void (*fill)(CSongAlbumList*, CSong*))
        : i_listP(list), i_songP(song), i_doneP(std::move(done)), i_fill(fill) {}
    int operator()(int status) override {
        try {
            i_fill(i_listP, i_songP);
        } catch (...) {
            // The list keeps what it collected.
        }
        i_doneP->signal();
        return status;
    }

private:
    CSongAlbumList* i_listP;
    CSong* i_songP;
    // Shared: the waiter may wake and leave while the signal still returns.
    std::shared_ptr<CSemaphore> i_doneP;
    void (*i_fill)(CSongAlbumList*, CSong*);
};

} // namespace

CSongAlbumList::CSongAlbumList(CSong* song) {
    auto done = std::make_shared<CSemaphore>("song album list");
    done->FirstWait();
    auto fill = [](CSongAlbumList* list, CSong* of) { list->Fill(of); };
    auto* search = new CT_AllocAlbumList(this, song, done, fill);
    if (IsPreemptiveThread() || search->call("alloc album list") == 0) {
        (*search)(0);
        delete search;
        return;
    }
    done->wait(kWait_PumpAll);
}

void CSongAlbumList::Fill(CSong* song) {
    CSongDatabase* db = song ? song->GetDB() : nullptr;
    CPlayList* library = db ? db->GetPlayListOfType(kSourceDB_LIBRARY) : nullptr;
    if (!library) return;
    std::vector<CPlayListItem*> sorted = library->GetSortedList(kNameKey);
    // Items without a song sort last; they take part in no range.
    auto songEnd = std::find_if(sorted.begin(), sorted.end(), [](CPlayListItem* item) { return !item->GetSong(); });
    auto first = std::lower_bound(sorted.begin(), songEnd, song, [](CPlayListItem* item, CSong* wanted) {
        return CompareVersions(item->GetSong(), wanted) < 0;
    });
    auto last = std::upper_bound(first, songEnd, song, [](CSong* wanted, CPlayListItem* item) {
        return CompareVersions(wanted, item->GetSong()) < 0;
    });
    for (auto it = first; it != last; ++it) {
        CSong* member = (*it)->GetSong();
        if (member && member->Is_Saved_Song(true)) Take(member);
    }
}

void CSongAlbumList::Take(CSong* song) {
    if (std::find(i_vec.begin(), i_vec.end(), song) != i_vec.end()) return;
    CSongAlbumList* older = song->i_albumListP;
    if (older && older != this) older->RemoveSong(song);
    song->i_albumListP = this;
    i_vec.push_back(song);
}

void CSongAlbumList::AddSong(CSong* song) {
    if (song && song->Is_Saved_Song(true)) Take(song);
}

void CSongAlbumList::RemoveSong(CSong* song) {
    auto found = std::find(i_vec.begin(), i_vec.end(), song);
    if (found != i_vec.end()) {
        i_vec.erase(found);
        if (song->i_albumListP == this) song->i_albumListP = nullptr;
    }
    if (i_vec.empty()) delete this;
}

SInt16 CSongAlbumList::ItemToIndex(const SuperString& album) {
    const UInt32 albumKey = CharToOSType("albm");
    for (size_t i = 0; i < i_vec.size(); ++i) {
        SuperString title = i_vec[i]->GetMeta()->GetAsString(albumKey);
        if (CFStringEqual(title.ref(), album.ref(), false)) return SInt16(i);
    }
    AssertAlert("it != i_vec.end()", __FILE__, __LINE__);
    return -1;
}
