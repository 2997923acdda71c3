#pragma once
// A singer's search from a phone: the song store's word search of one list,
// safe to run from any thread, many at once. Each calling thread searches on
// a connection of its own (a worker of the thread system on its own handle,
// the main thread on the main handle, any other thread, such as the web
// server's connections, on one made for it and kept until it ends), so a
// phone's search shares no connection with another phone's or with the KJ's
// list searches. Nothing goes through the list's search manager and nothing
// is posted to the main thread: the list's shown search stays as it is, and
// no search of the KJ's is stopped or replaced.

#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/cf/CFBase.h"

class CPlayList;
class SDB_Selection;
class SVDatabase;

// The status of a search that the store cannot answer: there is no store,
// or the list's items are no songs the store holds rows of. The caller
// filters the list in memory instead.
constexpr int kSVPhoneSearch_NoStore = -1701;

class SVPhoneSearch {
public:
    // The PLI IDs of the list's song items whose songs hold every word of
    // text (the list search's syntax: words, "quoted phrases", a number,
    // "=value", "column:words") in one of the searched columns, ignoring
    // case, in the order of sortKey and then the items' own order. Every
    // character of a word stands for itself: quotes, "%", "_" and "\" match
    // only themselves. An empty text finds every item with a value in the
    // columns. 0; -50 without a list or when the list is being deleted;
    // kSVPhoneSearch_NoStore; -1 when the store's statement failed.
    static int Search(CPlayList* list, const SuperString& text, UInt32 sortKey, std::vector<uint64_t>& ids);
    // Narrows sel (items of list) to those the text finds, keeping sel's
    // order: through the store as Search finds them, or item by item on the
    // calling thread for a list the store cannot search (or with inMemory),
    // the matches added up apart from the list's own summary. An empty text
    // leaves sel as it is. 0 or a status.
    static int Narrow(CPlayList* list, SDB_Selection& sel, const SuperString& text, UInt32 sortKey, bool inMemory);

    // The connection the calling thread's searches run on: null without a
    // store. Made on first use for a thread the thread system did not set
    // up.
    static SVDatabase* HandleForThisThread();
    // Closes the calling thread's own connection now rather than at the
    // thread's end.
    static void ReleaseHandle();
};
