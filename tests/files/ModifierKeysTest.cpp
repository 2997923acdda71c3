/*
 * Tests the conversions between key masks, classic menu and event modifier bits and Qt modifiers,
 * the held-key checks, and mouse tracking inside a rectangle. ScriptedInput installs itself as the
 * input state for its lifetime and hands out held keys and a scripted run of mouse positions and
 * button states, so TrackMouse and MouseStateChanged run without a real mouse. Hilite and Track
 * write each callback into a Calls passed as the opaque data pointer, and each case compares those
 * records. Nested inputs restore in reverse order, each putting back the one it replaced.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QThread>

#include "files/ModifierKeys.h"

namespace {

// Keys held as a test says, and a mouse that walks a script: every position
// read moves one step on (staying on the last), and the button is that of the
// step read last.
class ScriptedInput : public CInputState {
public:
    // One scripted reading: global position h, v and whether the button is down.
    struct Step {
        int h;
        int v;
        bool down;
    };

    // Installs itself as the input state and keeps the one it replaced for the destructor; copying
    // is deleted since two objects would each put back the same previous state.
    ScriptedInput() : i_previous(SetInputState(this)) {}
    ~ScriptedInput() override { SetInputState(i_previous); }
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;

    Qt::KeyboardModifiers QueryKeyboardModifiers() override { return i_held; }
    Qt::KeyboardModifiers KeyboardModifiers() override { return i_eventHeld; }
    // With no script the button reads as down.
    bool IsMouseButtonDown() override { return i_steps.empty() || i_steps[i_current].down; }
    QPoint GlobalMousePos() override {
        if (i_steps.empty()) return QPoint();
        // The first read stays on step 0 and each later read moves one step on until the last, so
        // with steps A, B reads give A, B, B; the button follows the step read most recently.
        if (i_read > 0 && i_current + 1 < i_steps.size()) ++i_current;
        // The delay comes only on reads after the first.
        if (i_read > 0 && i_readDelayMs > 0) QThread::msleep(i_readDelayMs);
        ++i_read;
        return QPoint(i_steps[i_current].h, i_steps[i_current].v);
    }

    Qt::KeyboardModifiers i_held;
    Qt::KeyboardModifiers i_eventHeld;
    std::vector<Step> i_steps;
    // A slow read after the first, so that a time-out passes during it.
    unsigned long i_readDelayMs = 0;

private:
    CInputState* i_previous;
    size_t i_current = 0;
    size_t i_read = 0;
};

// Filled by the callbacks below through the data pointer.
struct Calls {
    std::vector<std::pair<bool, bool>> hilites; // inside, done
    std::vector<std::pair<int, int>> tracks;    // h, v
};

void Hilite(Rect*, void* data, bool inside, bool done) {
    static_cast<Calls*>(data)->hilites.push_back({inside, done});
}

void Track(Point point, void* data) {
    static_cast<Calls*>(data)->tracks.push_back({point.h, point.v});
}

} // namespace

TEST(ModifierKeys, MasksConvertToClassicBits) {
    struct Case {
        long mask;
        unsigned menu;
        unsigned event;
    };
    // With no key the menu value is 8; Shift adds 1, Option adds 2 and Command clears the 8. So 3
    // means Command, Shift and Option together, whose event bits 0x100, 0x200 and 0x800 add up to
    // 0xB00.
    const Case cases[] = {
        {0, 8, 0},
        {kKeyMask_Shift, 9, 0x200},
        {kKeyMask_CapsLock, 8, 0x400},
        {kKeyMask_Option, 10, 0x800},
        {kKeyMask_Command, 0, 0x100},
        {0x8005, 3, 0xB00},
        {0x10, 8, 0}, // unknown bits are dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyMaskToMacMenuMods(c.mask), c.menu) << c.mask;
        EXPECT_EQ(KeyMaskToMacEventMods(c.mask), c.event) << c.mask;
    }
    // Menu value 0, with the 8 clear, maps back to Control; 8|4|2|1 gives no Control but Meta, Alt
    // and Shift.
    EXPECT_EQ(MacMenuModsToQt(0), Qt::ControlModifier);
    EXPECT_EQ(MacMenuModsToQt(8 | 4 | 2 | 1), Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
}

TEST(ModifierKeys, HeldKeys) {
    ScriptedInput input;
    struct Case {
        Qt::KeyboardModifiers held;
        long mask;
        bool down;
    };
    // Every key in the mask must be held: Alt and Shift do not satisfy a mask that also asks for
    // Command, while an empty mask is satisfied with nothing held.
    const Case cases[] = {
        {Qt::AltModifier, kKeyMask_Option, true},
        {Qt::AltModifier | Qt::ShiftModifier, kKeyMask_Option | kKeyMask_Shift, true},
        {Qt::AltModifier | Qt::ShiftModifier, kKeyMask_Command | kKeyMask_Option, false},
        {Qt::ControlModifier, kKeyMask_Command, true}, // Command is Ctrl
        {Qt::MetaModifier, kKeyMask_Command, false},
        {Qt::NoModifier, kKeyMask_Shift, false},
        {Qt::NoModifier, 0, true},
        {Qt::ShiftModifier, kKeyMask_CapsLock, false}, // Qt never reports Caps Lock
    };
    for (const Case& c : cases) {
        input.i_held = c.held;
        EXPECT_EQ(check_key_down(c.mask, false), c.down) << c.mask;
    }
}

TEST(ModifierKeys, EventKeysAnswerWhenAskedFor) {
    ScriptedInput input;
    // Clears the event keys first so nothing set before leaks into this test.
    set_event_keys(0);
    EXPECT_FALSE(check_key_down(kKeyMask_Option, true));

    // The event-time modifiers differ from the live ones here: only the check that asks for event
    // keys sees Alt.
    input.i_eventHeld = Qt::AltModifier;
    EXPECT_FALSE(check_key_down(kKeyMask_Option, false));
    EXPECT_TRUE(check_key_down(kKeyMask_Option, true));
    EXPECT_TRUE(check_event_key_down(kKeyMask_Option));

    input.i_eventHeld = Qt::NoModifier;
    // Event bits set directly, the CapsLock and Shift bits of the table above, count even though
    // no Qt modifier reports Caps Lock.
    set_event_keys(0x400 | 0x200);
    EXPECT_TRUE(check_event_key_down(kKeyMask_CapsLock | kKeyMask_Shift));
    EXPECT_TRUE(check_key_down(kKeyMask_CapsLock, true));
    EXPECT_FALSE(check_event_key_down(kKeyMask_Option));
    // Puts the event keys back to none so later tests start without them.
    set_event_keys(0);
}

TEST(ModifierKeys, StartupKeysAreRememberedOnce) {
    ScriptedInput input;
    input.i_held = Qt::AltModifier;
    // The keys are taken at this call; changing the held keys afterwards does not change what was
    // remembered.
    RememberStartupKeys();
    input.i_held = Qt::ShiftModifier;
    EXPECT_TRUE(StartupOptionKey());
    EXPECT_FALSE(StartupShiftKey());
}

TEST(TrackMouse, PinPointKeepsBothEdges) {
    const Rect r{10, 20, 30, 40}; // top, left, bottom, right
    struct Case {
        Point in;
        Point out;
    };
    // Points are written v first: {0, 0} pins to top 10 and left 20, {99, 99} to bottom 30 and
    // right 40 with both edges included, and {5, 30} only has v raised to 10.
    const Case cases[] = {
        {{15, 25}, {15, 25}}, {{0, 0}, {10, 20}},  {{99, 99}, {30, 40}},
        {{30, 40}, {30, 40}}, {{5, 30}, {10, 30}},
    };
    for (const Case& c : cases) {
        Point p = c.in;
        // PinPoint both returns the pinned point and changes p in place.
        const Point pinned = PinPoint(r, p);
        EXPECT_EQ(pinned.v, c.out.v);
        EXPECT_EQ(pinned.h, c.out.h);
        EXPECT_EQ(p.h, c.out.h); // pinned in place
    }
}

TEST(TrackMouse, AClickThatAlreadyEndedStillFlashes) {
    ScriptedInput input;
    // The button is already up at the first reading, yet the item is highlighted, tracked once at
    // (3, 4), finished with a done call, and the click counts as inside.
    input.i_steps = {{3, 4, false}};
    TrackMouseContext ctx;
    Rect rect{0, 0, 10, 10};
    Calls calls;
    EXPECT_TRUE(TrackMouse(&ctx, &rect, Hilite, &calls, Track, false, false));
    EXPECT_EQ(calls.hilites, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_EQ(calls.tracks, (std::vector<std::pair<int, int>>{{3, 4}}));
}

TEST(TrackMouse, ReleasedInside) {
    ScriptedInput input;
    // Global positions; the port's origin is at (100, 200).
    input.i_steps = {{105, 205, true}, {106, 205, false}};
    TrackMouseContext ctx;
    ctx.i_originH = 100;
    ctx.i_originV = 200;
    Rect rect{0, 0, 10, 10};
    Calls calls;
    EXPECT_TRUE(TrackMouse(&ctx, &rect, Hilite, &calls, Track, false, false));
    EXPECT_EQ(calls.hilites, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_EQ(calls.tracks, (std::vector<std::pair<int, int>>{{5, 5}}));
}

TEST(TrackMouse, DraggedOutAndReleasedOutside) {
    ScriptedInput input;
    // Inside at (5, 5), then outside at (20, 5) twice and released at (21, 5), with pinning on.
    input.i_steps = {{5, 5, true}, {20, 5, true}, {20, 5, true}, {21, 5, false}};
    TrackMouseContext ctx;
    Rect rect{0, 0, 10, 10};
    Calls calls;
    EXPECT_FALSE(TrackMouse(&ctx, &rect, Hilite, &calls, Track, true, false));
    // Un-highlighted on leaving, no final call; the pinned point once.
    EXPECT_EQ(calls.hilites, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
    // Pinned to the right edge 10, the outside position is tracked once, not again for the
    // repeated or the releasing reading.
    EXPECT_EQ(calls.tracks, (std::vector<std::pair<int, int>>{{5, 5}, {10, 5}}));

    // A fresh script that replaces input as the state and restores it when destroyed; ctx is
    // reused from the first run.
    ScriptedInput again;
    again.i_steps = {{5, 5, true}, {20, 5, true}, {20, 5, true}, {21, 5, false}};
    Calls unpinned;
    EXPECT_FALSE(TrackMouse(&ctx, &rect, Hilite, &unpinned, Track, false, false));
    // Without pinning no outside position is tracked at all.
    EXPECT_EQ(unpinned.tracks, (std::vector<std::pair<int, int>>{{5, 5}}));
}

TEST(TrackMouse, MouseStateChangedReportsMovesReleasesAndTimeOuts) {
    struct Case {
        const char* label;
        std::vector<ScriptedInput::Step> steps;
        long timeoutTicks;
        bool changed;
        bool moved;
        bool released;
        int h; // the point afterwards
        unsigned long readDelayMs = 0;
    };
    // The cases with timeoutTicks -1 all change; with 2 ticks a resting mouse reports no change.
    // In the last case the second read sleeps 80 ms, past the time-out, yet the release still
    // counts.
    const Case cases[] = {
        {"moved", {{1, 1, true}, {2, 1, true}}, -1, true, true, false, 2},
        {"released in place", {{1, 1, true}, {1, 1, false}}, -1, true, false, true, 1},
        {"moved and released", {{1, 1, true}, {3, 1, false}}, -1, true, true, true, 3},
        {"resting", {{1, 1, true}}, 2, false, false, false, 1},
        {"released as the time-out passed", {{1, 1, true}, {1, 1, false}}, 2, true, false, true, 1, 80},
    };
    for (const Case& c : cases) {
        ScriptedInput input;
        input.i_steps = c.steps;
        input.i_readDelayMs = c.readDelayMs;
        TrackMouseContext ctx;
        // GetLocalMouse takes the first reading, step 0, so the read inside MouseStateChanged
        // moves on to step 1, the one compared with point.
        Point point = ctx.GetLocalMouse(); // where the press began
        // Both flags start opposite to the expected answer, so a call that leaves them unwritten
        // fails.
        bool moved = !c.moved;
        bool released = !c.released;
        EXPECT_EQ(MouseStateChanged(&ctx, point, c.timeoutTicks, 0, &moved, &released), c.changed) << c.label;
        EXPECT_EQ(moved, c.moved) << c.label;
        EXPECT_EQ(released, c.released) << c.label;
        // point is updated to the latest reading, so its h is that of the last step.
        EXPECT_EQ(point.h, c.h) << c.label;
    }
}

TEST(TrackMouse, PollingTracksAMouseAtRest) {
    // The mouse rests inside with the button held, then the button comes up:
    // while polling, once it has been tracked three times (or after a time
    // that no busy machine needs for that); else after 300 ms at rest.
    class RestingInput : public CInputState {
    public:
        RestingInput(const Calls* calls, bool poll)
            : i_previous(SetInputState(this)), i_callsP(calls), i_pollB(poll) {}
        ~RestingInput() override { SetInputState(i_previous); }
        bool IsMouseButtonDown() override {
            // While polling, the button stays down until three track calls have happened, with 20
            // s as a cap; otherwise it stays down for 300 ms with the mouse unmoved.
            if (i_pollB) return i_callsP->tracks.size() < 3 && i_clock.elapsed() < 20000;
            return i_clock.elapsed() < 300;
        }
        QPoint GlobalMousePos() override { return QPoint(5, 5); }

    private:
        CInputState* i_previous;
        const Calls* i_callsP;
        bool i_pollB;
        // The clock is started in its initialiser, so elapsed time counts from the input's
        // construction.
        QElapsedTimer i_clock{[] {
            QElapsedTimer clock;
            clock.start();
            return clock;
        }()};
    };
    // The last TrackMouse argument turns polling on; without it a resting mouse is tracked once,
    // with it tracking repeats, and the third track also ends the button hold.
    for (const bool poll : {false, true}) {
        Calls calls;
        RestingInput input(&calls, poll);
        TrackMouseContext ctx;
        Rect rect{0, 0, 10, 10};
        EXPECT_TRUE(TrackMouse(&ctx, &rect, Hilite, &calls, Track, false, poll));
        if (poll)
            EXPECT_GE(calls.tracks.size(), 2u); // again after each 2-tick time-out
        else
            EXPECT_EQ(calls.tracks.size(), 1u); // only when the mouse moves
        EXPECT_EQ(calls.hilites, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    }
}
