#include "support/FileEnvironment.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace sonvi_test {
namespace {

// Set in the processes that run one file's tests apart, so that they never
// split again.
constexpr const char* kOneFileRun = "SONVI_TEST_ONE_FILE";

std::set<std::string>& FilesWithEnvironments() {
    static std::set<std::string> s_files;
    return s_files;
}

// The full names of the tests this run selected, file by file, in the order
// the program registered them. Valid once the run has applied its filter:
// from the environments' set-up on.
std::vector<std::pair<std::string, std::vector<std::string>>> SelectedTestsByFile() {
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const ::testing::TestInfo* info = suite->GetTestInfo(j);
            if (!info->should_run()) continue;
            const std::string file = info->file();
            auto it = files.begin();
            while (it != files.end() && it->first != file) ++it;
            if (it == files.end()) it = files.insert(files.end(), {file, {}});
            it->second.push_back(std::string(info->test_suite_name()) + "." + info->name());
        }
    }
    return files;
}

bool HasTestsToRun(const std::string& file) {
    for (const auto& [name, tests] : SelectedTestsByFile())
        if (name == file) return true;
    return false;
}

// This program again, with the same arguments but the filter, on the tests
// given; its exit status.
int RunApart(const std::vector<std::string>& tests) {
    std::string filter = "--gtest_filter=";
    for (size_t i = 0; i < tests.size(); ++i) filter += (i ? ":" : "") + tests[i];
    std::vector<std::string> args;
    for (const std::string& arg : ::testing::internal::GetArgvs())
        if (arg.find("gtest_filter") == std::string::npos) args.push_back(arg);
    args.push_back(filter);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// When the run selected the tests of several files, one of them with an
// environment, each file's tests run in a process of their own and this
// process ends with their verdict. Each of those runs selects one file.
void RunFilesApartWhenShared() {
    static bool s_checked = false;
    if (s_checked || std::getenv(kOneFileRun)) return;
    s_checked = true;
    const auto files = SelectedTestsByFile();
    bool anyEnvironment = false;
    for (const auto& [file, tests] : files) anyEnvironment = anyEnvironment || FilesWithEnvironments().count(file);
    if (files.size() < 2 || !anyEnvironment) return;

    // The filter and the shard are already applied: the parts run as chosen.
    setenv(kOneFileRun, "1", 1);
    unsetenv("GTEST_FILTER");
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    std::printf("[ apart    ] The tests of %zu files run in a process for each file.\n", files.size());
    std::vector<std::string> failed;
    for (const auto& [file, tests] : files) {
        std::fflush(stdout);
        const int status = RunApart(tests);
        if (status != 0) failed.push_back(file + " (exit status " + std::to_string(status) + ")");
    }
    std::printf("[ apart    ] %zu of %zu files passed.\n", files.size() - failed.size(), files.size());
    for (const std::string& file : failed) std::printf("[  FAILED  ] %s\n", file.c_str());
    std::fflush(stdout);
    // The parts did the work; nothing of this process is torn down.
    _exit(failed.empty() ? 0 : 1);
}

class FileEnvironment : public ::testing::Environment {
public:
    FileEnvironment(std::string file, ::testing::Environment* env) : i_file(std::move(file)), i_env(env) {}
    void SetUp() override {
        RunFilesApartWhenShared();
        i_active = HasTestsToRun(i_file);
        if (i_active) i_env->SetUp();
    }
    void TearDown() override {
        if (i_active) i_env->TearDown();
    }

private:
    std::string i_file;
    std::unique_ptr<::testing::Environment> i_env;
    bool i_active = false;
};

} // namespace

void AddFileEnvironment(const char* file, ::testing::Environment* env) {
    FilesWithEnvironments().insert(file);
    ::testing::AddGlobalTestEnvironment(new FileEnvironment(file, env));
}

} // namespace sonvi_test
