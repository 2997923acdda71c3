#pragma once
// A test program holds every test file of its folder, and CTest runs each of
// its cases in a process of its own. What a file sets up for the whole
// process, its environments, belongs to that file alone: it is set up only
// when a test of that file runs, never for a neighbour's tests.
//
//   [[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);
//
// A plain ::testing::AddGlobalTestEnvironment would set up every file's
// environment in every case of the folder (the build refuses it). A run that
// selects the tests of several files, one of them with an environment (the
// whole program run by hand), runs each file's tests in a process of its own.
// Something a file must do before main, or at its start, goes into an
// environment too: the other files' tests share the process.

#include <gtest/gtest.h>

namespace sonvi_test {

void AddFileEnvironment(const char* file, ::testing::Environment* env);

template <class Env>
Env* InFile(const char* file, Env* env) {
    AddFileEnvironment(file, env);
    return env;
}

} // namespace sonvi_test

// __BASE_FILE__ is the file being compiled, as its tests' file() reads.
#define SONVI_FILE_ENVIRONMENT(env) ::sonvi_test::InFile(__BASE_FILE__, env)
