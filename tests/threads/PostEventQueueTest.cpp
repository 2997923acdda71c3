/*
 * Tests CAppState's queue of posted events. Before start-up completes, nothing posted is
 * delivered. HandleOneEvent waits up to a given number of ticks for the first event.
 * RecordingState writes each delivered kind and data into the shared s_trace, while a
 * kAppEvent_Call post runs its Noted procedure instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/ThreadTestSupport.h"

namespace {

// Shared by both tests; each one clears it before it checks it.
std::vector<std::string> s_trace;

class RecordingState : public CAppState {
public:
    void DoPostEvent(unsigned kind, void* data) override {
        s_trace.push_back(std::to_string(kind) + ":" + std::to_string(reinterpret_cast<intptr_t>(data)));
    }
};

class Noted : public CMainThreadProc {
public:
    explicit Noted(int n) : i_n(n) {}
    void operator()() override { s_trace.push_back("call " + std::to_string(i_n)); }

private:
    int i_n;
};

} // namespace

TEST(PostEventQueue, NothingRunsBeforeStartUpCompletesThenAllInOrder) {
    RecordingState app;
    s_trace.clear();
    app.PostEvent(kAppEventClass, 5, reinterpret_cast<void*>(intptr_t(1)));
    app.PostEvent(kAppEventClass, kAppEvent_Call, new Noted(1));
    app.PostEvent(kAppEventClass, kAppEvent_BadSong, nullptr);
    app.PostEvent(kAppEventClass, kAppEvent_BadSong, nullptr);
    app.PostEvent(kAppEventClass, 5, reinterpret_cast<void*>(intptr_t(2)));
    app.HandlePostEvents();
    // Before start-up, neither handling nor clearing drops the queue; every post is still there
    // afterwards.
    app.ClearPostEvents();
    app.HandleOneEvent(0);
    EXPECT_TRUE(s_trace.empty());
    EXPECT_EQ(app.i_badSongCountL.load(), 2); // counted, merged or not

    app.CompleteStartup();
    app.HandlePostEvents();
    // Posts of one kind merge. Kind 5 appears once, in the first post's place, with the later data
    // 2. The two bad-song posts give one delivery.
    EXPECT_EQ(s_trace, (std::vector<std::string>{"5:2", "call 1", std::to_string(kAppEvent_BadSong) + ":0"}));
    s_trace.clear();
    app.HandlePostEvents(); // the queue is empty now
    EXPECT_TRUE(s_trace.empty());
}

TEST(PostEventQueue, HandlingOneEventWaitsForTheFirstEventOnly) {
    RecordingState app;
    app.CompleteStartup();
    for (int i = 0; i < 5; ++i) app.HandleOneEvent(0); // what start-up left pending
    // Nothing comes: the wait ends after its ticks.
    auto start = std::chrono::steady_clock::now();
    app.HandleOneEvent(12); // 0.2 s
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.15);
    // The wide bounds only check that the wait roughly matched 12 ticks, not exact timing.
    EXPECT_LT(waited, 2.0);
    // A post wakes the wait at once and is handled.
    s_trace.clear();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        app.PostEvent(kAppEventClass, 9, nullptr);
    });
    start = std::chrono::steady_clock::now();
    app.HandleOneEvent(600); // up to 10 s
    poster.join();
    EXPECT_LT(SecondsSince(start), 5.0);
    // If the wait ended before the posted event was handled, a zero-tick call handles what is
    // queued.
    if (s_trace.empty()) app.HandleOneEvent(0);
    EXPECT_EQ(s_trace, (std::vector<std::string>{"9:0"}));
}
