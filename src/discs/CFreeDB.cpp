/*
 * Turns a disc-information site type into its display name, or into one of its two preference
 * keys: whether the site is queried, or which host it uses.
 */
#include "discs/CFreeDB.h"

#include "foundation/AssertAlert.h"

SuperString CFreeDB::SiteToKey(FDB_SiteType site, bool domain) {
    switch (site) {
    case kFDB_Site_GraceNote:
        return SuperString(domain ? "GraceNote domain" : "Automatically query GraceNote for disc info");
    case kFDB_Site_FreeDB:
        return SuperString(domain ? "FreeDB domain" : "Automatically query freedb for disc info");
    case kFDB_Site_MusicBrainz:
        return SuperString(domain ? "MusicBrainz domain" : "Automatically query MusicBrainz for disc info");
    case kFDB_Site_TrackType:
        return SuperString(domain ? "TrackType domain" : "Automatically query TrackType for disc info");
    case kFDB_Site_KayJayPro:
        // KayJayPro returns nothing here. Like any value outside the enum, it reaches the
        // assertion and gets an empty string.
        break; // the service has no switch or host of its own
    }
    AssertAlert("\"illegal FDB Site Type\" == NULL", __FILE__, __LINE__, true);
    return SuperString();
}

SuperString CFreeDB::GetDBNameString(FDB_SiteType site) {
    switch (site) {
    case kFDB_Site_GraceNote:
        return SuperString("GraceNote");
    case kFDB_Site_FreeDB:
        return SuperString("freedb");
    case kFDB_Site_MusicBrainz:
        return SuperString("MusicBrainz");
    case kFDB_Site_TrackType:
        return SuperString("TrackType");
    case kFDB_Site_KayJayPro:
        return SuperString("KayJayPro");
    }
    // Reached only by a value outside the five enumerators, such as a short 5 cast to the type.
    return SuperString();
}
