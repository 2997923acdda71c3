#include "library/CSongDatabase.h"

#include <atomic>

#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

std::atomic<CSongDatabase*> s_library{nullptr};

// A worker's dirty mark, delivered to whichever library is open when it
// arrives.
class MT_SetDirty : public CMainThreadProc {
public:
    MT_SetDirty(bool dirty, const char* reason)
        : CMainThreadProc("MT_SetDirty"), i_dirtyB(dirty), i_reason(reason ? reason : ""),
          i_hasReasonB(reason != nullptr) {}
    void operator()() override {
        if (CSongDatabase* library = CSongDatabase::Get())
            library->SetDirty(i_dirtyB, i_hasReasonB ? i_reason.utf8_cstr() : nullptr);
    }

private:
    bool i_dirtyB;
    SuperString i_reason;
    bool i_hasReasonB;
};

} // namespace

CSongDatabase::~CSongDatabase() {
    CSongDatabase* self = this;
    if (s_library.compare_exchange_strong(self, nullptr)) CLibraryLink::Set(nullptr);
}

CSongDatabase* CSongDatabase::Get() {
    return s_library.load();
}

void CSongDatabase::Set(CSongDatabase* library) {
    s_library = library;
    CLibraryLink::Set(library);
}

bool CSongDatabase::IsRelativePath(const ustring& path) {
    return CLibraryLink::IsRelativePath(reinterpret_cast<const char*>(path.c_str()));
}

void CSongDatabase::SetDirty(bool dirty, const char* reason) {
    if (IsPreemptiveThread()) {
        (new MT_SetDirty(dirty, reason))->call(kCMT_Async);
        return;
    }
    if (gApp && !gApp->CanSetDirty()) return;
    i_dirtyB = dirty;
    if (!dirty) return;
    if (reason && *reason) {
        std::lock_guard lock(i_mutex);
        if (i_dirtyReason.empty()) {
            i_dirtyReason = SuperString(reason);
            Logf("** Database dirty because: %s\n", reason);
        }
    }
    if (gApp) gApp->IdleTimer_Save_SetDirty(true);
}

bool CSongDatabase::HasDirtyReason() const {
    std::lock_guard lock(i_mutex);
    return !i_dirtyReason.empty();
}

void CSongDatabase::SaveXML(bool, int, CSinger*, CPlayList*) {
    {
        std::lock_guard lock(i_mutex);
        i_dirtyReason = SuperString();
    }
    i_dirtyB = false;
}

bool CSongDatabase::IsPlaying(const CSong*) {
    return false;
}

void CSongDatabase::Stop(bool, bool) {}

bool CSongDatabase::IsRipping() {
    return false;
}

bool CSongDatabase::Initialize() {
    return true;
}

void CSongDatabase::InitializeComplete() {}

void CSongDatabase::Idle() {}

void CSongDatabase::IdleSongQueFast(bool) {}

void CSongDatabase::AVSync() {}

void CSongDatabase::TrackBadSong(unsigned long songID) {
    bool added = false;
    {
        std::lock_guard lock(i_mutex);
        added = i_badSongs.insert(songID).second;
    }
    if (added && gApp) gApp->PostEvent(kAppEventClass, kAppEvent_BadSong, nullptr);
}

void CSongDatabase::RemoveBadSongs() {
    std::lock_guard lock(i_mutex);
    i_badSongs.clear();
}

size_t CSongDatabase::CountBadSongs() {
    std::lock_guard lock(i_mutex);
    return i_badSongs.size();
}

void CSongDatabase::Dispose() {
    RemoveBadSongs();
}
