/*
 * Opens URLs through a replaceable desktop-services object and turns OS theme and time changes
 * into application events. The services pointer is atomic. SetDesktopServices returns the previous
 * object, and passing null restores the built-in default.
 */
#include "app/DesktopServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>

#include <atomic>

#include "app/CApp.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFTimeZone.h"

namespace {
constexpr unsigned kAppEventClass = 0x536f6e76; // 'Sonv'

CDesktopServices s_default;
// Starts at the default, and Set maps null to the default, so GetDesktopServices never returns
// null.
std::atomic<CDesktopServices*> s_services{&s_default};
} // namespace

bool CDesktopServices::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

CDesktopServices* GetDesktopServices() {
    return s_services.load();
}

CDesktopServices* SetDesktopServices(CDesktopServices* services) {
    return s_services.exchange(services ? services : &s_default);
}

int LaunchURL(const char* url) {
    // A null or empty URL is rejected before any Qt call.
    if (!url || !*url) return -50;
    const QUrl target(QString::fromUtf8(url));
    QCoreApplication* app = QCoreApplication::instance();
    // Off the main thread, opening is queued to the application's thread and 0 comes back at once,
    // so a failed open is not reported. Without an application object, the call runs on the
    // current thread.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [target] { GetDesktopServices()->OpenUrl(target); }, Qt::QueuedConnection);
        return 0;
    }
    return GetDesktopServices()->OpenUrl(target) ? 0 : 26;
}

void SendThemeChangedNotification() {
    if (gApp) gApp->PostEvent(kAppEventClass, kAppEvent_ThemeChanged, nullptr);
}

void SendTimeChangedNotification() {
    if (!gApp) return;
    // The system time zone and locale are reset before the event is posted, so its handlers see
    // the new ones.
    gApp->HandleOSTimeChange();
    gApp->PostEvent(kAppEventClass, kAppEvent_TimeChanged, nullptr);
}

void CApp::HandleOSTimeChange() {
    CFTimeZoneResetSystem();
    CFLocaleResetSystem();
}
