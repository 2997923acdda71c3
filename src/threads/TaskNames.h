#pragma once
// Friendly titles for tasks named by their request URL: "service: verb".

#include <utility>
#include <vector>

#include "foundation/SuperString.h"

struct TransmogrifyRec {
    // A piece of URL (host, host-name word or path) that names the service.
    SuperString fragment;
    SuperString service;
    // Request piece -> localised verb, tried in order.
    std::vector<std::pair<SuperString, SuperString>> pairs;
};

// The title of a task named `name`, or the name itself when no service
// claims it. The first call builds the table: make it on the main thread
// before workers create tasks.
SuperString TransmogrifyTaskName(SuperString name);

// The services above the base (stores, net) register their records at
// start-up, before the first title is made; each source is asked for its
// record when the table is built. The first record whose fragment a name
// contains claims it: the stores' records come first, then the other
// services', then the base's own.
enum TaskNameRank : int {
    kTaskNames_Stores = 0,
    kTaskNames_Services = 1,
};
void RegisterTaskNames(TaskNameRank rank, TransmogrifyRec (*source)());

// The localised form of an English verb written in UTF-8 (the verbs carry
// "…", which a plain literal would read in the 8-bit default encoding).
SuperString LocalizeTaskVerb(const char* utf8);
