#pragma once
// The desktop's services (opening URLs and files) behind one seam, so that
// tests record what would be opened instead of starting a browser.

#include <QUrl>

class CDesktopServices {
public:
    virtual ~CDesktopServices() = default;
    // Opens the URL (a web page or a local file) with the user's default
    // application; false when nothing could open it.
    virtual bool OpenUrl(const QUrl& url);
};

// The services in use; never null.
CDesktopServices* GetDesktopServices();
// Installs services (null restores the default) and answers the previous
// ones. The caller keeps ownership.
CDesktopServices* SetDesktopServices(CDesktopServices* services);

// Opens the URL in the user's web browser, on the main thread (queued there
// from other threads). 0, -50 for an empty URL, 26 when nothing opened it.
int LaunchURL(const char* url);

// The application's post events for system changes ('Sonv' class).
constexpr unsigned kAppEvent_ThemeChanged = 0x74686d63; // 'thmc'
constexpr unsigned kAppEvent_TimeChanged = 0x746d6368;  // 'tmch'

// Posts 'thmc' to the application.
void SendThemeChangedNotification();
// The system clock or time zone changed: the cached system locale and zone
// are dropped at once, and 'tmch' is posted so that the windows redraw
// their times.
void SendTimeChangedNotification();
