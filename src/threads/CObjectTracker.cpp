/*
 * Keeps a mutex-guarded list of heap records, one per tracked object, and logs each registration,
 * added description and removal. Track creates a record and gives the caller the pointer, and
 * later calls name the record by it. UnTrack frees a record. The destructor reports any record
 * never untracked, then frees it.
 */
#include "threads/CObjectTracker.h"

#include <algorithm>

#include "foundation/Log.h"

namespace {

void LogLine(const char* label, const char* text) {
    ScMutex logLock(LogMutex());
    Logf("%s%s%s", label, text, "\n");
}

const char kRule[] = "-----------------------------------------------";

} // namespace

// Reporting comes first so that the leftover records are listed before they are freed.
CObjectTracker::~CObjectTracker() {
    Report();
    ScMutex lock(&i_mutex);
    for (COT_TrackRec* rec : i_list) delete rec;
    i_list.clear();
}

COT_TrackRec* CObjectTracker::Track(const char* name) {
    auto* rec = new COT_TrackRec{name ? name : ""};
    {
        ScMutex lock(&i_mutex);
        i_list.push_back(rec);
    }
    LogLine("Tracking: ", rec->i_text.c_str());
    return rec;
}

void CObjectTracker::Track(COT_TrackRec* rec, const char* description, short position) {
    if (!rec) return;
    const std::string desc = description ? description : "";
    const std::string label = "Adding Adapter \u201C" + desc + "\u201D to ";
    LogLine(label.c_str(), rec->i_text.c_str());
    // Example: with the text "Mixer", position 2 gives "Mi" + description + "xer"; position 5,
    // equal to the length, also lands at the end. The text changes without the tracker's lock.
    if (position < 0 || static_cast<size_t>(position) > rec->i_text.size())
        rec->i_text += desc;
    else
        rec->i_text.insert(static_cast<size_t>(position), desc);
}

void CObjectTracker::UnTrack(COT_TrackRec* rec) {
    ScMutex lock(&i_mutex);
    auto it = std::find(i_list.begin(), i_list.end(), rec);
    if (it == i_list.end()) {
        // The record may be freed already: name it by its address only.
        LogLine("Could not un-track ", PtrToString(rec).utf8_cstr());
        return;
    }
    LogLine("UnTracking: ", rec->i_text.c_str());
    // The record is deleted and erased while the lock is held, so Report never walks a freed
    // record.
    delete rec;
    i_list.erase(it);
}

void CObjectTracker::Log(const char* label, COT_TrackRec* rec, bool) {
    LogLine(label ? label : "", rec ? rec->i_text.c_str() : "");
}

void CObjectTracker::Report() {
    ScMutex lock(&i_mutex);
    if (i_list.empty()) return;
    ScMutex logLock(LogMutex());
    ::Log(kRule);
    ::Log("We lost track of some objects!!  Here's a list:");
    for (COT_TrackRec* rec : i_list) LogLine("", rec->i_text.c_str());
    ::Log(kRule);
}

size_t CObjectTracker::size() {
    ScMutex lock(&i_mutex);
    return i_list.size();
}
