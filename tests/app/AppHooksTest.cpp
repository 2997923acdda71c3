// What the application installs for the audio engine: the song it asks
// about is the library's playing one, and a stream's progress lands in the
// library's LCD line and bar or in the application's progress.

#include <gtest/gtest.h>

#include "app/AppTestHome.h"

#include "audio/AudioHooks.h"
#include "audio/CAS_Progress_MainThread.h"

namespace {

class AudioHooksInApp : public AppHome {};

TEST_F(AudioHooksInApp, StreamProgressReachesTheLibrarysDisplay) {
    ASSERT_NE(AudioHooks().currentSong, nullptr);
    EXPECT_EQ(AudioHooks().currentSong(), i_library->GetCurSong());

    CPW_ProgData data;
    data.set_size(400);
    data.set_written(100);
    struct Case {
        const char* what;
        bool done;
        bool appProgress;
        const char* lcdText;
        float lcdBar;
        float appCurrent;
    } cases[] = {
        {"in the LCD", false, false, "Song", 0.25f, 0.0f},
        {"in the application's progress", false, true, "Song", -1.0f, 0.25f},
        {"done: both cleared", true, true, "", -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAS_Progress_MainThread job(data, c.done, c.appProgress, SuperString("Song"));
        job();
        EXPECT_EQ(i_library->i_lcdMessages[0].std_str(), c.lcdText);
        EXPECT_EQ(i_library->i_lcdProgress, c.lcdBar);
        EXPECT_EQ(i_library->i_progressCur, c.appCurrent);
        EXPECT_EQ(i_library->i_progressMax, 0.0f);
    }
}

} // namespace
