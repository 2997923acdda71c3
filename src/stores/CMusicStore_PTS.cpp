/*
 * Builds the Party Tyme Pro Streaming store's task-title record from its fifteen request keys.
 */
#include "stores/CMusicStore_PTS.h"

#include "foundation/ServiceURL.h"
#include "stores/StoreTaskNames.h"

TransmogrifyRec CMusicStore_PTS::GetTransmogrifyRec() {
    // The fragment is the host ServiceURL gives for kService_PTS rather than a fixed name.
    // MakeTransmogrifyRec localises each English verb and appends the pairs in this order, so the
    // record's pair list runs from "session_open" to "debug".
    return MakeTransmogrifyRec(GetServiceHost(kService_PTS), "Party Tyme Pro Streaming",
                               {
                                   {"session_open", "Opening Session"},
                                   {"session_close", "Closing Session"},
                                   {"catalog_url_get", "Update Catalog"},
                                   {"account_create", "Creating User Account"},
                                   {"account_login", "Logging In"},
                                   {"account_logout", "Logging Out"},
                                   {"subscription_create", "Subscribing…"},
                                   {"subscription_cancel", "Unsubscribing…"},
                                   {"subscription_activate", "Re-enabling subscription…"},
                                   {"subscription_update", "Updating subscription…"},
                                   {"download_url_get", "Initiaing Song Stream"},
                                   {"products_get", "Getting Streaming Products"},
                                   {"track_log_set", "Notifying server a song was played"},
                                   {"account_update", "Updating Account info…"},
                                   {"debug", "Performing debugging method…"},
                               });
}
