#include "storage/SVDatabase.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "threads/CThreads.h"

namespace {

thread_local std::unique_ptr<SVDatabase> t_handle;
std::atomic<int> s_live{0};
std::mutex s_mainMutex;
SVDatabase* s_main = nullptr;

bool HasMain() {
    std::lock_guard lock(s_mainMutex);
    return s_main != nullptr;
}

} // namespace

SVDatabase::~SVDatabase() {
    --s_live;
}

SVDatabase* SVDatabase::Get() {
    if (!IsPreemptiveThread()) {
        std::lock_guard lock(s_mainMutex);
        return s_main;
    }
    if (!t_handle) {
        if (!HasMain()) return nullptr;
        // The thread system gives the clone back when the thread's work ends.
        static const bool s_hooked = (AddThreadEndHook(&SVDatabase::UnGet), true);
        (void)s_hooked;
        t_handle = std::make_unique<SVDatabase>();
        ++s_live;
    }
    return t_handle.get();
}

void SVDatabase::UnGet() {
    t_handle.reset();
}

bool SVDatabase::HasHandle() {
    return t_handle != nullptr;
}

int SVDatabase::LiveCount() {
    return s_live.load();
}

SVDatabase* SVDatabase::OpenMain() {
    std::lock_guard lock(s_mainMutex);
    if (!s_main) {
        s_main = new SVDatabase;
        ++s_live;
    }
    return s_main;
}

SVDatabase* SVDatabase::InstallMain(std::unique_ptr<SVDatabase> handle) {
    SVDatabase* old;
    {
        std::lock_guard lock(s_mainMutex);
        old = s_main;
        s_main = handle.release();
        if (s_main) ++s_live;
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
    }
    delete main;
}

void SVDatabase::Convert() {}

SVDatabase* SVDatabase::Test() {
    if (!Get()) Convert();
    return Get();
}

bool SVDatabase::SongExists(unsigned long) {
    return false;
}

bool SVDatabase::AddSong(unsigned long) {
    return false;
}

bool SVDatabase::Delete(unsigned long, UInt32) {
    return false;
}

bool SVDatabase::SongExistsInLibrary(unsigned long) {
    return false;
}

bool SVDatabase::PlaylistItemExists(unsigned long, unsigned long) {
    return false;
}

bool SVDatabase::PlaylistItemExists(CPlayListItem*) {
    return false;
}

bool SVDatabase::PlaylistAddItem(CPlayListItem*) {
    return false;
}

void SVDatabase::PlaylistRemoveItem(unsigned long, unsigned long) {}

void SVDatabase::PlaylistRemoveItem(CPlayListItem*) {}

void SVDatabase::PlaylistUpdateItem(CPlayListItem*) {}

void SVDatabase::PlaylistUpdatePLI_ID(CPlayListItem*) {}

int SVDatabase::begin() {
    return 0;
}

int SVDatabase::commit() {
    return 0;
}
