#pragma once
// Scope helpers for a reference used as a stream.

#include "files/CFileRef.h"

// Opens the stream for its scope (the open status is thrown) and closes it at
// the end, even when it was open before the scope began.
class ScFOpen {
public:
    ScFOpen(CFileRef& ref, const char* mode);
    ~ScFOpen();
    ScFOpen(const ScFOpen&) = delete;
    ScFOpen& operator=(const ScFOpen&) = delete;

private:
    CFileRef& i_ref;
    bool i_openedB = false;
};

// Remembers the position of the next byte a reader gets (pushed-back bytes
// included) and goes back there once: at apply() or at the end of the scope.
class ScFilePos {
public:
    explicit ScFilePos(CFileRef& ref);
    ~ScFilePos() { apply(); }
    ScFilePos(const ScFilePos&) = delete;
    ScFilePos& operator=(const ScFilePos&) = delete;
    void apply();

private:
    CFileRef& i_ref;
    long long i_pos = -1;
    bool i_appliedB = false;
};
