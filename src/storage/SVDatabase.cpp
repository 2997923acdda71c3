#include "storage/SVDatabase.h"

#include <atomic>
#include <memory>

#include "threads/CThreads.h"

namespace {

thread_local std::unique_ptr<SVDatabase> t_handle;
std::atomic<int> s_live{0};

} // namespace

SVDatabase::~SVDatabase() {
    --s_live;
}

SVDatabase* SVDatabase::Get() {
    if (!t_handle) {
        // The thread system gives the handle back when the thread's work ends.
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
