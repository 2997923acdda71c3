/*
 * Builds task-title records and registers the three stores' record builders with the stores table.
 */
#include "stores/StoreTaskNames.h"

#include "stores/CMusicStore_KC.h"
#include "stores/CMusicStore_PTD.h"
#include "stores/CMusicStore_PTS.h"

TransmogrifyRec MakeTransmogrifyRec(const SuperString& fragment, const char* service,
                                    std::initializer_list<std::pair<const char*, const char*>> pairs) {
    TransmogrifyRec rec;
    rec.fragment = fragment;
    rec.service = service;
    // Each verb is localised once, here; the keys are kept as given, in order.
    for (const auto& [key, verb] : pairs) rec.pairs.emplace_back(key, LocalizeTaskVerb(verb));
    return rec;
}

void RegisterStoreTaskNames() {
    // The same table takes all three builders, in the order the header promises.
    RegisterTaskNames(kTaskNames_Stores, &CMusicStore_PTS::GetTransmogrifyRec);
    RegisterTaskNames(kTaskNames_Stores, &CMusicStore_PTD::GetTransmogrifyRec);
    RegisterTaskNames(kTaskNames_Stores, &CMusicStore_KC::GetTransmogrifyRec);
}
