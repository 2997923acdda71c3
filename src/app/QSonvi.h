#pragma once
// The program's Qt application object. It owns a Fusion style, which the
// item painters draw their controls with, without installing it as the
// application's style, and runs the main-thread procedures that arrive as
// events of type 1000.

#include <QApplication>

class QStyle;

class QSonvi : public QApplication {
public:
    // Numbers are formatted and read the same in every language from here
    // on: LC_NUMERIC goes back to "C".
    QSonvi(int& argc, char** argv);
    ~QSonvi() override;
    QSonvi(const QSonvi&) = delete;
    QSonvi& operator=(const QSonvi&) = delete;

    // A procedure that fails raises "handledB"; its event is consumed anyway.
    bool event(QEvent* event) override;
    // Passes every event on.
    bool eventFilter(QObject* object, QEvent* event) override;

    QStyle* GetOwnFusionStyle() const { return i_fusionP; }

private:
    QStyle* i_fusionP;
};

// The owned Fusion style; the application object must be a QSonvi (item
// painters call this only while painting).
QStyle* GetFusionStyle();
// Sets what OpenGL surfaces need before the application object exists.
void Enable_HiDPI();
