/*
 * Sends URLs to the desktop through a swappable services object. A static default instance sits
 * behind an atomic pointer, which SetDesktopServices exchanges, and null restores the default so
 * the getter never answers null. LaunchURL converts C text and forwards it to its text overload;
 * the notifiers post application events.
 */
#include "files/DesktopServices.h"

#include <QDesktopServices>

#include <atomic>

#include "files/ProcessGuards.h"
#include "threads/CAppState.h"

namespace {

CDesktopServices s_default;
std::atomic<CDesktopServices*> s_services{&s_default};
} // namespace

bool CDesktopServices::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

CDesktopServices* GetDesktopServices() {
    return s_services.load();
}

CDesktopServices* SetDesktopServices(CDesktopServices* services) {
    // exchange answers the previous services atomically, so a caller can restore them later.
    return s_services.exchange(services ? services : &s_default);
}

int LaunchURL(const char* url) {
    if (!url || !*url) return -50;
    // One way to open a web address: escaped, and handed to the main thread.
    SuperString text;
    text.Set(url, kCFStringEncodingUTF8);
    return LaunchURL(text) ? 0 : 26;
}

void SendThemeChangedNotification() {
    if (gApp) gApp->PostEvent(kAppEventClass, kAppEvent_ThemeChanged, nullptr);
}

void SendTimeChangedNotification() {
    if (!gApp) return;
    // The app's time state is updated before the event is posted, so handlers of 'tmch' see the
    // new time.
    gApp->HandleOSTimeChange();
    gApp->PostEvent(kAppEventClass, kAppEvent_TimeChanged, nullptr);
}
