#pragma once
// The program's Qt application object.

#include <QApplication>

class QSonvi : public QApplication {
public:
    QSonvi(int& argc, char** argv) : QApplication(argc, argv) {}
    // Runs main-thread procedures posted as type-1000 events.
    bool event(QEvent* event) override;
};
