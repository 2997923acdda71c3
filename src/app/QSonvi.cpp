/*
 * Sets up the application object: it creates the Fusion style, resets the numeric locale and
 * installs itself as its own event filter. event offers each event to DeliverCustomEvent before
 * Qt's handling.
 */
#include "app/QSonvi.h"

#include <QStyle>
#include <QStyleFactory>

#include <clocale>

#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"

QSonvi::QSonvi(int& argc, char** argv)
    : QApplication(argc, argv), i_fusionP(QStyleFactory::create(QStringLiteral("Fusion"))) {
    // QApplication took the user's locale for every category; "%lf" must
    // mean the same everywhere.
    std::setlocale(LC_NUMERIC, "C");
    installEventFilter(this);
}

QSonvi::~QSonvi() {
    // The filter is removed before the style goes, so no filtered event reaches a half-destroyed
    // object.
    removeEventFilter(this);
    delete i_fusionP;
    i_fusionP = nullptr;
}

bool QSonvi::event(QEvent* event) {
    // An event that DeliverCustomEvent consumes never reaches QApplication::event.
    if (DeliverCustomEvent(event)) return true;
    return QApplication::event(event);
}

bool QSonvi::eventFilter(QObject* object, QEvent* event) {
    return QApplication::eventFilter(object, event);
}

QStyle* GetFusionStyle() {
    // dynamic_cast gives null when there is no application object or it is another class. The
    // failed check is then reported and null is returned.
    auto* app = dynamic_cast<QSonvi*>(QCoreApplication::instance());
    if (!app) {
        AssertAlert("appP", __FILE__, __LINE__);
        return nullptr;
    }
    return app->GetOwnFusionStyle();
}

void Enable_HiDPI() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
}
