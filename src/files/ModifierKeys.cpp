/*
 * Translates the program's key masks into classic menu and event modifier bits and into Qt
 * modifiers. It answers whether keys are held by asking an input state reached through an atomic
 * pointer, which tests can replace. Event keys and the keys held at start-up sit in atomics, so
 * any thread can read them. The mouse-tracking loops poll that input state for position and
 * button, make global positions local through a context's origin, and let Qt timers run between
 * polls.
 */
#include "files/ModifierKeys.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/AssertAlert.h"
#include "foundation/SS_TimeType.h"
#include "threads/CMainThreadProc.h"

namespace {

// The fallback input state; SetInputState installs it for null, so GetInputState never answers
// null.
CInputState s_defaultState;
std::atomic<CInputState*> s_state{&s_defaultState};
// Classic event modifier bits stored by set_event_keys and read by check_event_key_down.
std::atomic<unsigned> s_eventKeys{0};
std::atomic<bool> s_startupShift{false};
std::atomic<bool> s_startupOption{false};

bool HaveGuiApp() {
    // Without a QGuiApplication (no application, or a core-only one) the queries below answer no
    // keys, the button up and position 0,0.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Qt cannot report Caps Lock, so a mask holding it is never confirmed by Qt.
bool QtHoldsAll(long mask, Qt::KeyboardModifiers held) {
    // Such a mask then falls through to the stored event bits in check_event_key_down.
    if (mask & kKeyMask_CapsLock) return false;
    // A mask without Command sets the no-command bit, so Ctrl is then not required, and extra held
    // keys never spoil a match: mask 0x8001 asks Qt for Control and Shift, mask 1 for Shift only,
    // and an empty mask is always held.
    const Qt::KeyboardModifiers wanted = MacMenuModsToQt(KeyMaskToMacMenuMods(mask));
    return (held & wanted) == wanted;
}

SInt16 Clamp16(int value) {
    // Values beyond the 16-bit range saturate instead of wrapping: 40000 becomes 32767.
    return SInt16(std::clamp(value, -32768, 32767));
}

} // namespace

unsigned KeyMaskToMacMenuMods(long mask) {
    unsigned mods = 0;
    if (mask & kKeyMask_Shift) mods |= kMenuMod_Shift;
    if (mask & kKeyMask_Option) mods |= kMenuMod_Option;
    // Command is assumed present in classic menu bits, so its absence is the bit that gets set.
    if (!(mask & kKeyMask_Command)) mods |= kMenuMod_NoCommand;
    return mods;
}

unsigned KeyMaskToMacEventMods(long mask) {
    unsigned mods = 0;
    if (mask & kKeyMask_Shift) mods |= kEventMod_Shift;
    if (mask & kKeyMask_CapsLock) mods |= kEventMod_AlphaLock;
    if (mask & kKeyMask_Option) mods |= kEventMod_Option;
    if (mask & kKeyMask_Command) mods |= kEventMod_Cmd;
    return mods;
}

Qt::KeyboardModifiers MacMenuModsToQt(unsigned menuMods) {
    Qt::KeyboardModifiers mods;
    if (!(menuMods & kMenuMod_NoCommand)) mods |= Qt::ControlModifier;
    if (menuMods & kMenuMod_Option) mods |= Qt::AltModifier;
    if (menuMods & kMenuMod_Shift) mods |= Qt::ShiftModifier;
    // Menu control maps to Qt's Meta, because Qt's Control already stands for Command here.
    if (menuMods & kMenuMod_Control) mods |= Qt::MetaModifier;
    return mods;
}

Qt::KeyboardModifiers CInputState::QueryKeyboardModifiers() {
    return HaveGuiApp() ? QGuiApplication::queryKeyboardModifiers() : Qt::KeyboardModifiers();
}

Qt::KeyboardModifiers CInputState::KeyboardModifiers() {
    return HaveGuiApp() ? QGuiApplication::keyboardModifiers() : Qt::KeyboardModifiers();
}

bool CInputState::IsMouseButtonDown() {
    return HaveGuiApp() && QGuiApplication::mouseButtons() != Qt::NoButton;
}

QPoint CInputState::GlobalMousePos() {
    return HaveGuiApp() ? QCursor::pos() : QPoint();
}

CInputState* GetInputState() {
    return s_state.load();
}

CInputState* SetInputState(CInputState* state) {
    // The old pointer is answered so the caller can put it back.
    return s_state.exchange(state ? state : &s_defaultState);
}

bool check_key_down(long mask, bool alsoEvent) {
    if (QtHoldsAll(mask, GetInputState()->QueryKeyboardModifiers())) return true;
    return alsoEvent && check_event_key_down(mask);
}

bool check_event_key_down(long mask) {
    if (QtHoldsAll(mask, GetInputState()->KeyboardModifiers())) return true;
    // The stored bits are the only way a mask with Caps Lock (2, here 0x400) can answer true.
    const unsigned wanted = KeyMaskToMacEventMods(mask);
    return (s_eventKeys.load() & wanted) == wanted;
}

void set_event_keys(unsigned eventMods) {
    s_eventKeys.store(eventMods);
}

unsigned get_event_keys() {
    return s_eventKeys.load();
}

void RememberStartupKeys() {
    // Reads the keys held now, not those of an event; later reads see these two values until it is
    // called again.
    s_startupShift.store(check_key_down(kKeyMask_Shift));
    s_startupOption.store(check_key_down(kKeyMask_Option));
}

bool StartupShiftKey() {
    return s_startupShift.load();
}

bool StartupOptionKey() {
    return s_startupOption.load();
}

Point TrackMouseContext::GetLocalMouse() const {
    const QPoint global = GetInputState()->GlobalMousePos();
    // Local is global minus origin, written in Point's vertical-then-horizontal order.
    return Point{Clamp16(global.y() - i_originV), Clamp16(global.x() - i_originH)};
}

Point TrackMouse_GetOrigin(const TrackMouseContext* ctx) {
    if (!ctx) return Point{0, 0};
    return Point{Clamp16(-ctx->i_originV), Clamp16(-ctx->i_originH)};
}

Point TrackMouse_GetMouse(const TrackMouseContext*, Point offset) {
    const QPoint global = GetInputState()->GlobalMousePos();
    return Point{Clamp16(global.y() + offset.v), Clamp16(global.x() + offset.h)};
}

void TrackMouse_Flush(TrackMouseContext*) {}

Point PinPoint(const Rect& rect, Point& point) {
    // Clamped to both edges inclusive; the point is changed in place as well as answered.
    point.h = std::max(rect.left, std::min(point.h, rect.right));
    point.v = std::max(rect.top, std::min(point.v, rect.bottom));
    return point;
}

void QDFlush(void* port, void*) {
    // Only checks that a port was given; nothing is flushed.
    if (!port) AssertAlert("portP", __FILE__, __LINE__, true);
}

Point GetOrigin() {
    // Always raises an alert and answers 0,0.
    AssertAlert("\"there is no GetOrigin() call\" == NULL", __FILE__, __LINE__, true);
    return Point{0, 0};
}

bool MouseStateChanged(TrackMouseContext* ctx, Point& point, long timeoutTicks, short, bool* moved,
                       bool* released) {
    // A negative timeout becomes 155520000 ticks, which is 30 days at 60 ticks a second.
    const SInt64 limit = timeoutTicks < 0 ? 155520000 : timeoutTicks;
    const SInt64 start = CFTickCount();
    bool movedB = false;
    bool releasedB = false;
    for (;;) {
        const Point now = ctx ? ctx->GetLocalMouse() : TrackMouse_GetMouse(nullptr, Point{0, 0});
        bool timedOut = false;
        if (now.h != point.h || now.v != point.v) {
            point = now;
            movedB = true;
        } else {
            // The time-out is tested only on a pass where the mouse did not move.
            timedOut = CFTickCount() - start > limit;
        }
        // A release that came with the time-out still counts.
        releasedB = !GetInputState()->IsMouseButtonDown();
        if (movedB || releasedB || timedOut) break;
        // Let timers run; when nothing was waiting, rest a moment rather than
        // spin while the button is held.
        const SInt64 before = CFTickCount();
        QtLetTimersFire(0.1, false, false);
        // A tick is 1/60 s, so a timer run that returns within the same tick is taken as idle.
        if (CFTickCount() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (moved) *moved = movedB;
    if (released) *released = releasedB;
    // A pure time-out answers false with both flags false.
    return movedB || releasedB;
}

bool TrackMouse(TrackMouseContext* ctx, Rect* rect, TrackMouseHiliteProc hilite, void* data,
                TrackMouseTrackProc track, bool pinOnExit, bool poll) {
    if (!GetInputState()->IsMouseButtonDown()) {
        // The click ended before tracking began: still show the press.
        if (hilite) hilite(rect, data, true, false);
        // Waits at least 6 ticks (about 0.1 s) between the two highlights so the press is seen; it
        // answers true wherever the mouse ended.
        const SInt64 start = CFTickCount();
        // The track callback gets the current local mouse, or 0,0 without a context.
        if (track) track(ctx ? ctx->GetLocalMouse() : Point{0, 0}, data);
        while (CFTickCount() - start < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (hilite) hilite(rect, data, false, true);
        return true;
    }
    bool wasInside = false;
    bool inside = false;
    for (;;) {
        // Without a context the point is always 0,0, so inside only depends on whether rect holds
        // the origin.
        Point point = ctx ? ctx->GetLocalMouse() : Point{0, 0};
        inside = QD_PtInRect(point, rect);
        // Highlights change only when the rect's edge is crossed; the first pass highlights when
        // the press starts inside, since wasInside begins false.
        if (inside != wasInside) {
            if (hilite) hilite(rect, data, inside, false);
            // On leaving, with pinOnExit, track gets the point pinned to the rect once.
            if (!inside && pinOnExit && track) {
                Point pinned = point;
                track(PinPoint(*rect, pinned), data);
            }
        }
        if (inside && track) track(point, data);
        bool moved = false;
        bool released = false;
        // With poll the wait ends after at most 2 ticks (1/30 s) of rest, so track keeps being
        // called while the mouse rests inside; without it the wait lasts until a move or release.
        MouseStateChanged(ctx, point, poll ? 2 : -1, 0, &moved, &released);
        if (released) break;
        wasInside = inside;
    }
    // The answer is the inside state of the pass before the release; the done highlight fires only
    // when ending inside.
    if (!inside) return false;
    if (hilite) hilite(rect, data, false, true);
    return true;
}

CTrackMouse::CTrackMouse(TrackMouseContext* ctx, const Rect& rect, bool option)
    : i_trackContextP(ctx), i_rect(rect), i_optionB(option) {
    // A null context raises an alert, but the object is still built.
    if (!ctx) AssertAlert("i_trackContextP", __FILE__, __LINE__, true);
}
