/*
 * Turns a task's URL name into a "service: verb" title by matching it against a table of records.
 * Sources register under a mutex at start-up; the first TransmogrifyTaskName call builds the table
 * once, with registered records sorted by rank ahead of the base's own, and later calls only read
 * it. The first record whose fragment the name contains decides, and within it the first request
 * key the name contains picks the verb.
 */
#include "threads/TaskNames.h"

#include <mutex>

#include <algorithm>

#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"

namespace {

// Built once by the first call and only read afterwards. The application
// makes that call on the main thread early, but a worker that gets there
// first must not build it alongside another.
std::vector<TransmogrifyRec> s_table;
std::once_flag s_tableOnce;

// The source is stored, not its record: it runs only when the table is built.
struct Registered {
    TaskNameRank rank;
    TransmogrifyRec (*source)();
};
std::mutex s_registeredMutex;
std::vector<Registered> s_registered;

// Verbs are localised here, once per table build, through LocalizeTaskVerb so the UTF-8 "…"
// survives.
TransmogrifyRec Record(const SuperString& fragment, const char* service,
                       const std::vector<std::pair<const char*, const char*>>& pairs) {
    TransmogrifyRec rec;
    rec.fragment = fragment;
    rec.service = service;
    for (const auto& [key, verb] : pairs) rec.pairs.emplace_back(key, LocalizeTaskVerb(verb));
    return rec;
}

// A host without its "www." prefix: the site's domain.
SuperString Domain(SuperString host) {
    if (host.StartsWith("www.")) host.pop_front(4);
    return host;
}

void BuildTable() {
    // The lock is held only for the copy; the sources then run unlocked.
    std::vector<Registered> registered;
    {
        std::lock_guard lock(s_registeredMutex);
        registered = s_registered;
    }
    // stable_sort keeps registration order among equal ranks, so of two store records the one
    // registered first is tried first.
    std::stable_sort(registered.begin(), registered.end(),
                     [](const Registered& a, const Registered& b) { return a.rank < b.rank; });
    for (const Registered& entry : registered) s_table.push_back(entry.source());

    // The base's own records follow every registered one, so a store or service record with an
    // overlapping fragment wins.
    s_table.push_back(
        Record("kayjaypro", "KayJayPro",
               {{"login", "Logging in…"}, {"tracks", "Getting Disc Tracks…"}, {"title", "Searching…"}}));
    s_table.push_back(Record("musicbrainz", "MusicBrainz", {{"toc=1", "Querying…"}}));
    // One key list shared by the three disc-database records below.
    const std::vector<std::pair<const char*, const char*>> discDatabase = {
        {"cddb+query", "Querying…"},
        {"cddb+read", "Getting Disc Tracks"},
        {"cmd=sites", "Gathering freedb servers"},
        {"submit", "Submitting Disc Tracks"},
    };
    s_table.push_back(Record("freedb", "freedb", discDatabase));
    s_table.push_back(Record("tracktype", "TrackType", discDatabase));
    s_table.push_back(Record("gnudb", "gnudb", discDatabase));
    // Keys are tried in order, so the catch-all "/" must stay last: a local ".xml" URL gets "Get
    // Song Meta Data", not "Loading File".
    s_table.push_back(Record("localhost", "Sonvi",
                             {
                                 {"package/Default", "Checking Default Columns"},
                                 {"Labels.plist", "Getting Finder Label Colors"},
                                 {"Flip4Mac", "Check Flip4Mac Version"},
                                 {"Sonvi%20CDs", "Getting Disc Tracks"},
                                 {".xml", "Get Song Meta Data"},
                                 {".XML", "Get Song Meta Data"},
                                 {"/", "Loading File"},
                             }));
    s_table.push_back(Record(GetServiceHost(kService_KCBanner), "KaraokeCloud",
                             {{"sonvi-promo", "Fetching Song Updates Banner"}}));
    s_table.push_back(
        Record(GetServiceHost(kService_KCSongs), "KaraokeCloud", {{"/ZIP", "Downloading Song"}}));
    s_table.push_back(Record("/wiki/VevodevOvud", "VevodevOvud", {{"VevodevOvud/result", "Authorizing"}}));
    s_table.push_back(Record(GetServiceHost(kService_Locker), "Karaoke Locker",
                             {{"fetch_karaoke", "Update Catalog"}, {"/download/", "Downloading Song"}}));
    s_table.push_back(Record(Domain(GetServiceHost(kService_Web)), "Sonvi",
                             {
                                 {"store.php", "Tracking song stream"},
                                 {"resources/use_web_ui.txt", "Asking if we should use Web Purchase"},
                                 {"packages", "Getting test Tricera packages"},
                                 {"Python", "Getting Python Download"},
                                 {"version.xml", "Getting version information"},
                                 {"Downloads/Links", "Getting What's New and Links"},
                             }));
}

} // namespace

// A null source or one already registered, at any rank, is ignored, so the first rank given
// stands; registrations after the table is built never reach it.
void RegisterTaskNames(TaskNameRank rank, TransmogrifyRec (*source)()) {
    if (!source) return;
    std::lock_guard lock(s_registeredMutex);
    for (const Registered& entry : s_registered)
        if (entry.source == source) return;
    s_registered.push_back({rank, source});
}

SuperString LocalizeTaskVerb(const char* utf8) {
    SuperString key;
    key.Set(utf8, kCFStringEncodingUTF8);
    // The key goes in as the default 8-bit text SSLocalize reads; every verb
    // is representable there.
    return SSLocalize(key.c_str());
}

SuperString TransmogrifyTaskName(SuperString name) {
    SuperString result = name;
    // Concurrent first callers wait for the one build instead of building the table twice.
    std::call_once(s_tableOnce, BuildTable);
    for (const TransmogrifyRec& rec : s_table) {
        // An empty fragment (a service without an address) claims nothing.
        if (rec.fragment.empty() || !name.Contains(rec.fragment)) continue;
        // A name containing "musicbrainz" and "toc=1" becomes "MusicBrainz: Querying…".
        for (const auto& [key, verb] : rec.pairs)
            if (name.Contains(key)) {
                result = rec.service;
                result.append_cstr(": ");
                result.append(verb);
                break;
            }
        // The record claimed the name but none of its keys matched, so the title stays the raw
        // name; it is logged, and no later record is tried.
        if (CFStringEqual(result.ref(), name.ref(), false)) Log(name);
        break;
    }
    return result;
}
