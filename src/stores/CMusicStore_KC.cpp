/*
 * Builds the KaraokeCloud store's task-title record, which pairs keys taken from its requests with
 * the verb shown as the task title.
 */
#include "stores/CMusicStore_KC.h"

#include "stores/StoreTaskNames.h"

TransmogrifyRec CMusicStore_KC::GetTransmogrifyRec() {
    // The record's fragment here is the fixed "karaokecloud", not a service host as with the other
    // stores; each English verb is localised by MakeTransmogrifyRec, and the pairs keep the order
    // given.
    return MakeTransmogrifyRec("karaokecloud", "KaraokeCloud",
                               {
                                   {"GetCatalogURL", "Check Catalog"},
                                   {"/catalog/", "Update Catalog"},
                                   {"LoginUser", "Logging In…"},
                                   {"SetUserCredit", "Configuring Account"},
                                   {"GetUserCredit", "Validating Account"},
                                   {"GetTrackFile", "Downloading Song"},
                                   {"GetPurchasedTracks", "Get Purchased List"},
                                   {"SetUserSubscription", "Subscribing…"},
                                   {"CreateUserAccount", "Creating User Account"},
                                   {"/MP3/", "Initiaing Song Stream (Audio)"},
                                   {"/CDG/", "Initiaing Song Stream (Video)"},
                                   {"sonvi-promo", "Fetching Catalog Update Image"},
                               });
}
