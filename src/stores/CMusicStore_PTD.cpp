/*
 * Builds the Party Tyme Downloads store's task-title record.
 */
#include "stores/CMusicStore_PTD.h"

#include "foundation/ServiceURL.h"
#include "stores/StoreTaskNames.h"

TransmogrifyRec CMusicStore_PTD::GetTransmogrifyRec() {
    // The fragment is the host ServiceURL gives for kService_PTD, so the record follows that host;
    // the seven English verbs are localised as the record is built, in the order listed.
    return MakeTransmogrifyRec(GetServiceHost(kService_PTD), "Party Tyme Downloads",
                               {
                                   {"xml/sonvi_vuzevudivo.zip", "Update Catalog"},
                                   {"api_make_order.php", "Purchasing Song"},
                                   {"create_user", "Creating User Account"},
                                   {"get_orders", "Get Purchased List"},
                                   {"remove_user", "Deleting Account"},
                                   {"validate_login", "Logging In"},
                                   {"get_states_and_countries", "Fetching country and state names"},
                               });
}
