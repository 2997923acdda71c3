#include "app/QSonvi.h"

#include "threads/CMainThreadProc.h"

bool QSonvi::event(QEvent* event) {
    if (DeliverCustomEvent(event)) return true;
    return QApplication::event(event);
}
