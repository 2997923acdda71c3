#include "library/CSongDatabase.h"

#include <atomic>

namespace {
std::atomic<CSongDatabase*> s_library{nullptr};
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
