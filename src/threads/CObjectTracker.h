#pragma once
// A registry of live objects kept for diagnosis: whatever is still
// registered when the tracker goes away is listed in the log.

#include <string>
#include <vector>

#include "threads/CMutex.h"

// One tracked object: its name, extended with descriptions added later.
struct COT_TrackRec {
    std::string i_text; // UTF-8
};

class CObjectTracker {
public:
    CObjectTracker() = default;
    CObjectTracker(const CObjectTracker&) = delete;
    CObjectTracker& operator=(const CObjectTracker&) = delete;
    ~CObjectTracker();

    // The record is the caller's handle for the calls below.
    COT_TrackRec* Track(const char* name);
    // Inserts the description at a byte position of the record's text; -1
    // (or a position past the end) appends it. Only the thread that owns the
    // tracked object changes its record.
    void Track(COT_TrackRec* rec, const char* description, short position);
    // Frees the record.
    void UnTrack(COT_TrackRec* rec);
    void Log(const char* label, COT_TrackRec* rec, bool = false);
    void Report();
    size_t size();

private:
    CMutex i_mutex;
    std::vector<COT_TrackRec*> i_list;
};
