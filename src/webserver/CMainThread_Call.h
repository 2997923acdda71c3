#pragma once
// Runs a function on the main thread and returns when it has run: at once on
// the main thread (or a thread the thread system does not know), else as a
// synchronous main-thread procedure while the caller waits.

#include <functional>

void CMainThread_Call(const std::function<void()>& work, const char* name = "CMainThread_Call");
