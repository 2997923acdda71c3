// The alert that ends the program: its reason is logged whatever becomes of
// the alert itself, and it is shown through the presenter.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dialogs/MessageAlert.h"
#include "files/CFileRefMgr.h"
#include "foundation/Log.h"
#include "threads/CAlertPresenter.h"
#include "threads/WorkerTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Writes what reaches it to the standard error, where the death test reads.
class StderrPresenter : public CAlertPresenter {
public:
    void ShowMessage(const char* text, const char*) override {
        std::fprintf(stderr, "presented: %s\n", text);
    }
};

TEST(FatalAlertDeath, TheReasonIsLoggedAlsoWhenTheAlertShowsAndWithLoggingOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The log's copy on standard output goes where the test reads.
            dup2(2, 1);
            StderrPresenter presenter;
            SetAlertPresenter(&presenter);
            CFSetLogging(false);
            ASSERT_NE(CFileRefMgr::Get(true), nullptr);
            FatalAlert("The song store is damaged");
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        testing::AllOf(testing::HasSubstr("$$$ FATAL Error: The song store is damaged"),
                       testing::HasSubstr("presented: The song store is damaged")));
}

} // namespace
