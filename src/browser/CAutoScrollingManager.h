#pragma once
// Scrolls the track table while a drag lingers near its top or bottom edge.
// The scrolling itself comes with the window's drag handling: for now the
// timer is never started, and while it runs the track table takes no wheel
// steps. Main thread.

#include <QPoint>
#include <QTimer>

class CAutoScrollingManager : public QTimer {
public:
    explicit CAutoScrollingManager(QObject* parent) : QTimer(parent) {}

    // A drag moved to a point of the track table's viewport.
    void handleScroll(const QPoint&) {}
};
