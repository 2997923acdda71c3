#pragma once
// Modifier keys and mouse tracking in the classic Mac manner, on top of Qt.
// Command is Qt's control modifier (Ctrl), Option is Alt. Where the keys and
// the mouse come from is one small interface, so tests can hold keys and move
// a mouse that a headless display does not have.

#include <QPoint>
#include <Qt>

#include "foundation/Rect.h"

// The program's own modifier bits (a key mask).
constexpr long kKeyMask_Shift = 1;
constexpr long kKeyMask_CapsLock = 2;
constexpr long kKeyMask_Option = 4;
constexpr long kKeyMask_Command = 0x8000;

// Classic menu modifier bits: 1 shift, 2 option, 4 control, 8 no command key.
constexpr unsigned kMenuMod_Shift = 1;
constexpr unsigned kMenuMod_Option = 2;
constexpr unsigned kMenuMod_Control = 4;
constexpr unsigned kMenuMod_NoCommand = 8;

// Classic event modifier bits.
constexpr unsigned kEventMod_Cmd = 0x100;
constexpr unsigned kEventMod_Shift = 0x200;
constexpr unsigned kEventMod_AlphaLock = 0x400;
constexpr unsigned kEventMod_Option = 0x800;

unsigned KeyMaskToMacMenuMods(long mask);
unsigned KeyMaskToMacEventMods(long mask);
// The Qt modifiers that the menu modifier bits ask for.
Qt::KeyboardModifiers MacMenuModsToQt(unsigned menuMods);

// Where keys and the mouse are read. The default asks the running GUI
// application; without one no key is held and the button is up.
class CInputState {
public:
    virtual ~CInputState() = default;
    // The keys held now.
    virtual Qt::KeyboardModifiers QueryKeyboardModifiers();
    // The keys of the event being handled.
    virtual Qt::KeyboardModifiers KeyboardModifiers();
    virtual bool IsMouseButtonDown();
    // The mouse position in global coordinates.
    virtual QPoint GlobalMousePos();
};

// The state in use; never null.
CInputState* GetInputState();
// Installs a state (null restores the default) and answers the previous one.
// The caller keeps ownership.
CInputState* SetInputState(CInputState* state);

// True when every key of mask is held now; otherwise, with alsoEvent, the
// answer of check_event_key_down. Caps Lock is never seen as held by Qt.
bool check_key_down(long mask, bool alsoEvent = false);
// True when every key of mask is held according to the current event, or
// when the stored event keys carry all of them.
bool check_event_key_down(long mask);
// Stores the classic event modifier bits of the event being handled.
void set_event_keys(unsigned eventMods);
unsigned get_event_keys();

// The keys held when the program started; remembered once by the start-up
// sequence and read by whoever asks later.
void RememberStartupKeys();
bool StartupShiftKey();
bool StartupOptionKey();

// The origin of a port in global coordinates: local = global - origin.
struct TrackMouseContext {
    SInt16 i_originV = 0;
    SInt16 i_originH = 0;
    Point GetLocalMouse() const;
};

using TrackMouseHiliteProc = void (*)(Rect* rect, void* data, bool inside, bool done);
using TrackMouseTrackProc = void (*)(Point point, void* data);

// Tracks a press until the button is released; true when it ended inside
// rect. Main thread only: timers and graphics keep running meanwhile.
bool TrackMouse(TrackMouseContext* ctx, Rect* rect, TrackMouseHiliteProc hilite, void* data,
                TrackMouseTrackProc track, bool pinOnExit, bool poll);
// Waits until the mouse moves off point (stored back into it) or the button
// is released, or timeoutTicks (1/60 s; negative: 30 days) pass with neither:
// then false.
bool MouseStateChanged(TrackMouseContext* ctx, Point& point, long timeoutTicks, short, bool* moved,
                       bool* released);
// Minus the origin.
Point TrackMouse_GetOrigin(const TrackMouseContext* ctx);
// The global mouse position plus offset.
Point TrackMouse_GetMouse(const TrackMouseContext* ctx, Point offset);
void TrackMouse_Flush(TrackMouseContext* ctx);
// Moves the point into the rectangle, both edges included.
Point PinPoint(const Rect& rect, Point& point);
void QDFlush(void* port, void* context);
Point GetOrigin();

// A tracking whose state is kept in an object.
class CTrackMouse {
public:
    CTrackMouse(TrackMouseContext* ctx, const Rect& rect, bool option = false);

    TrackMouseContext* i_trackContextP;
    Rect i_rect;
    bool i_resultB = false;
    bool i_optionB;
};
