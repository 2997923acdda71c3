#include "threads/CThreads.h"

#include <memory>

char* CThreads::GetSprintfBuf() {
    thread_local std::unique_ptr<char[]> buf(new char[kSprintfBufSize]());
    return buf.get();
}
