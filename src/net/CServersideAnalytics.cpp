/*
 * Builds the analytics task-title record: the analytics service's base URL as its fragment, and
 * three event names paired with localized task verbs.
 */
#include "net/CServersideAnalytics.h"

#include "foundation/ServiceURL.h"

TransmogrifyRec CServersideAnalytics::GetTransmogrifyRec() {
    TransmogrifyRec rec;
    rec.fragment = GetServiceBaseURL(kService_Analytics);
    rec.service = "Google Analytics";
    rec.pairs.emplace_back("Song Stream", LocalizeTaskVerb("Streaming Song"));
    rec.pairs.emplace_back("Song Purchase", LocalizeTaskVerb("Purchase Song"));
    rec.pairs.emplace_back("purchase_test", LocalizeTaskVerb("Test Purchase"));
    return rec;
}
