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

// The localised form of an English verb written in UTF-8 (the verbs carry
// "…", which a plain literal would read in the 8-bit default encoding).
SuperString LocalizeTaskVerb(const char* utf8);
