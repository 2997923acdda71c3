#pragma once
// The online disc databases: their names and their preference keys.

#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"

enum FDB_SiteType : short {
    kFDB_Site_GraceNote = 0,
    kFDB_Site_FreeDB = 1,
    kFDB_Site_MusicBrainz = 2,
    kFDB_Site_TrackType = 3,
    kFDB_Site_KayJayPro = 4,
};

class CFreeDB {
public:
    // The preference key saying whether the site is used, or (domain) the
    // one holding its host; empty, with an assertion, for other types.
    static SuperString SiteToKey(FDB_SiteType site, bool domain);
    // "GraceNote", "freedb", "MusicBrainz", "TrackType", "KayJayPro"; empty
    // for any other value.
    static SuperString GetDBNameString(FDB_SiteType site);
};

// ScSetReset_Pref_Bool over whether a disc-information site is used.
class ScSetReset_Pref_FreeDB_Use : public ScSetReset_Pref_Bool {
public:
    ScSetReset_Pref_FreeDB_Use(short site, bool value)
        : ScSetReset_Pref_Bool(CFreeDB::SiteToKey(static_cast<FDB_SiteType>(site), false).utf8_cstr(),
                               value) {}
};
