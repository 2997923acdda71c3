#include "stores/StoreTaskNames.h"

TransmogrifyRec MakeTransmogrifyRec(const SuperString& fragment, const char* service,
                                    std::initializer_list<std::pair<const char*, const char*>> pairs) {
    TransmogrifyRec rec;
    rec.fragment = fragment;
    rec.service = service;
    for (const auto& [key, verb] : pairs) rec.pairs.emplace_back(key, LocalizeTaskVerb(verb));
    return rec;
}
