/*
 * Turns a stored song path into a file reference, returning it only when the look-up succeeds.
 */
#include "songs/CSong_PathModder.h"

int CSong_PathModder::operator()(const ustring& path, FSRef* fileRefP) {
    FSRef found;
    // The path's elements are copied one by one into a std::string for FSPathMakeRef; the result
    // is written out only on status 0 and a non-null fileRefP, so a failed look-up leaves the
    // caller's reference untouched.
    int err = FSPathMakeRef(std::string(path.begin(), path.end()), &found);
    if (err == 0 && fileRefP) *fileRefP = found;
    return err;
}
