// The progress a written stream posts to the main thread, what the display
// makes of it, and the pitch, tempo and time-stretch settings.

#include <gtest/gtest.h>

#include <SoundTouch.h>

#include <atomic>
#include <mutex>

#include "AudioTestEnv.h"
#include "audio/AudioHooks.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_Deque.h"
#include "audio/PitchTempoSettings.h"
#include "files/FileTestHome.h"
#include "foundation/CCFDictionary.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"

namespace {

// Kept only for its initializer; the name is never read afterwards, hence maybe_unused.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// What the display was told, in order.
struct Shown {
    std::string text;
    float lcd;
    float app;
};
std::mutex s_shownMutex;
std::vector<Shown> s_shown;
float s_lastLcd = 0;
std::string s_lastText;

// Only remembers the values; a row is logged when SetAppProgress follows. The values persist
// across reports, so a report that skipped this call would carry the previous report's text and
// level.
void SetLCD(const SuperString& text, float progress) {
    std::lock_guard lock(s_shownMutex);
    s_lastText = text.utf8_cstr();
    s_lastLcd = progress;
}
void SetAppProgress(float fraction) {
    std::lock_guard lock(s_shownMutex);
    s_shown.push_back({s_lastText, s_lastLcd, fraction});
}
// Swapping under the lock empties the log, so each check sees only the reports made since the last
// take.
std::vector<Shown> TakeShown() {
    std::lock_guard lock(s_shownMutex);
    return std::exchange(s_shown, {});
}

// The clock the progress reports read. It starts at 1000 s, and tests move it before each write to
// decide which writes fall inside the 0.1 s spacing.
std::atomic<double> s_now{1000.0};
double FakeNow() {
    return s_now.load();
}
// What the current-song hook returns; the throttling test compares it with the song a stream
// belongs to.
CSong* s_playing = nullptr;
CSong* Playing() {
    return s_playing;
}

class Progress : public testing::Test {
protected:
    // Drops any rows left by an earlier test, so the first take sees only this test's reports.
    void SetUp() override {
        AudioHooks().setLCD = &SetLCD;
        AudioHooks().setAppProgress = &SetAppProgress;
        AudioHooks().currentSong = &Playing;
        CAS_Progress_MainThread::SetClock(&FakeNow);
        TakeShown();
    }
    void TearDown() override {
        // A default-constructed hook set replaces every hook installed here; the clock is reset
        // separately.
        AudioHooks() = CAudioHooks();
        CAS_Progress_MainThread::SetClock(nullptr);
    }
};

// 50 of 200 written gives 0.25, which goes to the LCD or to the app bar depending on the app flag;
// the other bar gets -1 or 0.
TEST_F(Progress, TheDisplayShowsTheFractionWhereAsked) {
    struct Case {
        uint64_t written, size;
        bool done, app;
        Shown shown;
    } cases[] = {
        {50, 200, false, false, {"Song", 0.25f, 0.0f}},
        {50, 200, false, true, {"Song", -1.0f, 0.25f}},
        {0, 0, false, false, {"Song", 0.0f, 0.0f}},  // no size: the written count itself
        {30, 60, true, true, {"", -1.0f, 0.0f}},     // done: no text, no bars
    };
    for (const Case& c : cases) {
        CPW_ProgData data;
        data.written = c.written;
        data.size = c.size;
        (new CAS_Progress_MainThread(data, c.done, c.app, SuperString("Song")))->call(kCMT_Async);
        const std::vector<Shown> shown = TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.shown.text);
        EXPECT_EQ(shown[0].lcd, c.shown.lcd);
        EXPECT_EQ(shown[0].app, c.shown.app);
    }
}

// Writes report at most every 0.1 s, only for the song that plays; closing
// the write side always reports, closing the read side never.
TEST_F(Progress, WritesReportSparinglyAndTheWriteCloseAlways) {
    // Two distinct song pointers made from integers; the test never builds a CSong.
    CSong* const song = reinterpret_cast<CSong*>(0x1000);
    CSong* const other = reinterpret_cast<CSong*>(0x2000);
    struct Case {
        const char* name;
        CSong* songOf;
        CSong* playing;
        std::vector<double> writesAt;
        size_t reports; // before the close's
    } cases[] = {
        {"no song: every 0.1 s", nullptr, other, {1000.05, 1000.2, 1000.25, 1000.4}, 2},
        {"the playing song", song, song, {1000.2}, 1},
        {"a song that is not playing", song, other, {1000.2, 1000.5}, 0},
    };
    // Case one traced: 1000.05 is under 0.1 s after the 1000.0 start, 1000.2 reports, 1000.25 is
    // only 0.05 later, and 1000.4 reports, giving 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_now = 1000.0;
        s_playing = c.playing;
        auto* stream = new CAS_Adapt_Progress<CAS_Deque>;
        stream->i_songP = c.songOf;
        stream->i_text = SuperString("Song");
        std::vector<CAS_StereoRecI> records = Numbered(10);
        RunOnWorker([&] {
            int size = 40;
            ASSERT_EQ(stream->open(true, &size), 0);
            for (double at : c.writesAt) {
                s_now = at;
                stream->write(records.data(), records.size());
            }
        });
        // Reports are delivered on the main thread, so it must pump before the count.
        PumpFor(0.02);
        EXPECT_EQ(TakeShown().size(), c.reports);
        // Opening and closing the read side must add no report.
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(stream->open(false, &size), 0);
            stream->close(false);
        });
        PumpFor(0.02);
        EXPECT_TRUE(TakeShown().empty());
        // Closing the write side reports with empty text even for a song that is not playing, as
        // in case three.
        RunOnWorker([&] { stream->close(true); });
        ASSERT_TRUE(PumpUntil([] {
            std::lock_guard lock(s_shownMutex);
            return !s_shown.empty();
        }));
        const std::vector<Shown> last = TakeShown();
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].text, "");
        stream->Release();
    }
}

// A write that fails still reports, and its status comes back unchanged.
TEST_F(Progress, AFailedWriteStillReports) {
    s_now = 1000.0;
    auto* stream = new CAS_Adapt_Progress<CAS_Deque>;
    // Latches -36 before any write; the write returns it unchanged and still reports, with the 10
    // written records as the level.
    stream->SetErr(true, -36);
    std::vector<CAS_StereoRecI> records = Numbered(10);
    std::atomic<int> status{0};
    RunOnWorker([&] {
        s_now = 1001.0;
        status = stream->write(records.data(), records.size());
    });
    EXPECT_EQ(status, -36);
    ASSERT_TRUE(PumpUntil([] {
        std::lock_guard lock(s_shownMutex);
        return !s_shown.empty();
    }));
    EXPECT_EQ(TakeShown()[0].lcd, 10.0f); // written, no size
    stream->Release();
}

TEST(PitchTempoRange, ValuesAreBroughtIntoRange) {
    struct TempoCase {
        float in, out;
    } tempos[] = {{0.0f, 1.0f}, {0.4f, 0.5f}, {1.6f, 1.5f}, {0.75f, 0.75f}, {-1.0f, 0.5f}, {1.5f, 1.5f}};
    for (const TempoCase& c : tempos) EXPECT_EQ(ValidateTempo(c.in), c.out) << c.in;
    struct PitchCase {
        short in, out;
    } pitches[] = {{-7, -6}, {7, 6}, {-6, -6}, {6, 6}, {0, 0}, {-32768, -6}};
    for (const PitchCase& c : pitches) EXPECT_EQ(ValidatePitch(c.in), c.out) << c.in;
    // Setting 4 is SoundTouch's seek window; its key is the one stored below with 15.
    EXPECT_STREQ(ST_SettingToKey(4).utf8_cstr(), "Seek window duration (ms)");
}

class StretchSettings : public FileTestHome {
protected:
    // What a processor gets: settings 1, 3, 4, 5, then 2 and 0.
    static std::vector<int> Configured() {
        // In SoundTouch's numbering this reads filter length, sequence, seek window and overlap,
        // then quick seek and the anti-alias filter switch. Only the first four come from the
        // stored dictionary.
        soundtouch::SoundTouch processor;
        ConfigureSoundTouch(processor);
        return {processor.getSetting(1), processor.getSetting(3), processor.getSetting(4),
                processor.getSetting(5), processor.getSetting(2), processor.getSetting(0)};
    }
};

TEST_F(StretchSettings, TheStoredParametersReachTheProcessor) {
    CPreferences prefs;
    // A sequence of 0 lets SoundTouch choose it automatically.
    const std::vector<int> defaults = {64, 0, 50, 8, 0, 1};
    EXPECT_EQ(Configured(), defaults);
    CCFDictionary empty;
    // An empty dictionary is stored and non-null, yet the processor still gets the defaults.
    prefs.SetValue(kPref_SoundTouch, static_cast<CFTypeRef>(empty.Get()));
    EXPECT_EQ(Configured(), defaults);
    EXPECT_FALSE(prefs.GetValue(kPref_SoundTouch) == nullptr);

    CCFDictionary stored;
    stored.SetValue("Filter length (taps)", 32);
    stored.SetValue("Sequence duration (ms)", 40);
    stored.SetValue("Seek window duration (ms)", 15);
    stored.SetValue("Overlap duration (ms)", 12);
    prefs.SetValue(kPref_SoundTouch, static_cast<CFTypeRef>(stored.Get()));
    EXPECT_EQ(Configured(), (std::vector<int>{32, 40, 15, 12, 0, 1}));

    // A stored dictionary stands whole: the defaults do not fill a missing
    // key (the processor is then given 0).
    stored.RemoveValue("Overlap duration (ms)");
    prefs.SetValue(kPref_SoundTouch, static_cast<CFTypeRef>(stored.Get()));
    CCFDictionary current(CopyCurSoundTouchPrefs());
    EXPECT_EQ(current.GetCount(), 3);
    EXPECT_FALSE(current.ContainsKey("Overlap duration (ms)"));
}

bool s_confirm = false;
// Checks the description of the four stored parameters, then answers as the user would: s_confirm
// plays OK or Cancel.
bool RunDialog(CFMutableDictionaryRef description) {
    CCFDictionary dict(description, true);
    EXPECT_STREQ(dict.GetAs_SString("title").utf8_cstr(), "SoundTouch Parameters");
    EXPECT_TRUE(dict.GetAs_Bool("show extra edit"));
    CFArrayRef traits = dict.GetAs_Array(CFSTR("value traits array"));
    EXPECT_EQ(traits ? CFArrayGetCount(traits) : 0, 4);
    CFDictionaryRef values = dict.GetAs_Dict(CFSTR("value dict"));
    EXPECT_EQ(values ? CFDictionaryGetCount(values) : 0, 4);
    return s_confirm;
}

TEST_F(StretchSettings, TheDialogStoresOnlyWhenConfirmed) {
    CPreferences prefs;
    AudioHooks().runValuesDialog = &RunDialog;
    s_confirm = false;
    // Cancelled, so nothing is stored.
    SoundTouch_EditPrefs();
    EXPECT_EQ(prefs.GetValue(kPref_SoundTouch), nullptr);
    s_confirm = true;
    // RunDialog edits nothing, so the stored values are those the dialog was given; overlap 8 is
    // the default.
    SoundTouch_EditPrefs();
    ScCFReleaser<CFMutableDictionaryRef> stored(prefs.CopyAs_Dict(kPref_SoundTouch));
    ASSERT_TRUE(stored.Get());
    EXPECT_EQ(CCFDictionary(stored.Get(), true).GetAs_SInt32("Overlap duration (ms)"), 8);
    // This fixture does not reset hooks in teardown, so the dialog hook is cleared here.
    AudioHooks() = CAudioHooks();
}

} // namespace
