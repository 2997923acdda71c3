#pragma once
// What the desktop tells the application (theme, clock, time zone, volumes)
// and what the application asks of it (colours, window levels, keeping the
// system awake). There is no global menu bar here, so the menu-bar and
// application-menu calls keep their state and touch nothing.

#include <QPalette>
#include <QString>

#include <string>
#include <vector>

#include "display/RGBColorF.h"
#include "foundation/SuperString.h"

class QColor;
class QWidget;

// Installs the observers of theme, clock, time-zone and volume changes.
// Main thread. Installing again does nothing more.
void Install_UpdateMenus_EvenHandler();

// The file whose change means a time-zone change (normally /etc/localtime);
// for tests. Takes effect at the next installation.
void SetTimeZoneWatchPath(const QString& path);
// The mount table whose change means a volume came or went (normally
// /proc/self/mountinfo); for tests. Takes effect at the next installation.
void SetMountTableWatchPath(const QString& path);
// Reads the mount points of a mount table in mountinfo form; for tests.
std::vector<std::string> ReadMountPoints(const QString& mountInfoPath);
// A volume mounted at the path came (kind 1) or is going (kind 2): the disc
// event is raised for its volume number, nothing when it has none.
void HandleVolumeNotice(unsigned kind, const SuperString& mountPoint);
// The same for a volume whose number is known.
void HandleVolumeNotice(unsigned kind, const SuperString& mountPoint, short vRefNum);
// The volume number of the volume mounted at the path; 0 when it has none.
short VolumeOfMountPoint(const SuperString& mountPoint);
// Where volume notices go: the song library's disc event (kind 1 mounted,
// 2 leaving) with the volume's number. Until the library installs it, the
// notice is only logged.
using DiscEventFn = void (*)(unsigned kind, short vRefNum);
DiscEventFn SetDiscEventHandler(DiscEventFn fn);

// Application menu: none exists here.
unsigned short QtCountAppMenuItems();
SuperString QtGetAppMenuItemString(unsigned short n);
void QtSetAppMenuItemString(unsigned short n, const SuperString& text);
void QtRemoveAppMenuItem(unsigned short n);
void QtMoveAppMenuItem(unsigned short from, unsigned short to);
void QtSetAppMenuItemShortcutGlyph(unsigned short n, Qt::KeyboardModifiers modifiers, char key);

// Windows.
void QtSetWindowTransparent(QWidget* window, bool transparent);
void QtSetWindowOnTop(QWidget* window, bool onTop);
// Floats above other windows and hides while the application is inactive.
void QtSetFloatAndHide(QWidget* window, bool on);
bool QtIsMenuBarShowing();
void QtShowMenuBar(bool show);

// Appearance and input.
// Red, green and blue of the colour; alpha is always 1.
RGBColorF QColorToRGBF(const QColor& color);
RGBColorF MAC_GetOSAccentColor();
// The accent colour as a colour of the palette (its highlight); every kind
// of accent gives the same.
QColor QtGetAccentColor(int type);
std::vector<RGBColorF> GetOSColors();
// Whether a palette is a dark one: its window colour darker than its text.
bool IsDarkPalette(const QPalette& palette);
bool MAC_IsDarkMode();
bool QGetMouseButton(bool right);
void QtHandleMacEvent(void* event);

// Keeps the process from being suspended unawares while it lives: a logind
// sleep inhibitor in delay mode on the system bus, where that bus answers.
// It never blocks sleep and never keeps the display on.
class ScNoAppNap {
public:
    ScNoAppNap();
    ~ScNoAppNap();
    ScNoAppNap(const ScNoAppNap&) = delete;
    ScNoAppNap& operator=(const ScNoAppNap&) = delete;
    bool IsHolding() const { return i_logindFd >= 0; }

private:
    int i_logindFd = -1;
};

// The kind of activity that keeps both display and machine awake.
constexpr int kUsrActivity = 1;
// Tells the desktop that the user is active (org.freedesktop.ScreenSaver's
// SimulateUserActivity on the session bus), so that neither the display nor
// the machine goes idle. Never waits for an answer; nothing without a
// session bus.
void UpdateSystemActivity(int kind);

// Runs a body under a guard: the program's own error exceptions end the run
// quietly; any other exception passes through.
class ScNsExeption {
public:
    virtual ~ScNsExeption() = default;
    virtual void Body() = 0;
    void Run();
};

// There is no script runner here: answers -1753 with an explaining text.
int LowRunAppleScript(const SuperString& source, SuperString* errorText);
