#pragma once
// Builds a task-title record from English verbs, localised as it is built.

#include <utility>

#include "threads/TaskNames.h"

TransmogrifyRec MakeTransmogrifyRec(const SuperString& fragment, const char* service,
                                    std::initializer_list<std::pair<const char*, const char*>> pairs);

// Start-up: the stores' task-title records join the table, in this order:
// Party Tyme Streaming, Party Tyme Downloads, KaraokeCloud.
void RegisterStoreTaskNames();
