#pragma once
// A video window as the program's are made: a grid in the central widget
// holding the graphics view, and the window's port presenting into it.

#include <QGridLayout>
#include <QWidget>

#include <memory>

#include "display/CGraphicsPort.h"
#include "display/ui/CGraphicsScene.h"
#include "display/ui/CGraphicsView.h"
#include "platform/appkit/QtWindow.h"

class TestVideoWindow : public QtWindow {
public:
    // The client area is width x height; the title makes the port's name.
    TestVideoWindow(int width, int height, const char* title = "Video") : QtWindow(kPrefWind_Graphics) {
        auto* central = new QWidget(this);
        auto* grid = new QGridLayout(central);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        setCentralWidget(central);
        AddGraphicsView(central);
        SetTitle(SuperString(title));
        i_portP.reset(NewGraphicsPort(this));
        resize(width, height);
    }
    ~TestVideoWindow() override { i_portP.reset(); }

    bool IsVideoWindow() override { return true; }
    QGraphicsView* GetGraphicsView() override { return FindGraphicsView(this); }
    CGraphicsPort* GetGraphicsPort() override { return i_portP.get(); }
    CGraphicsView* View() { return static_cast<CGraphicsView*>(GetGraphicsView()); }
    CGraphicsScene* Scene() { return static_cast<CGraphicsScene*>(i_portP->GetScene()); }

private:
    std::unique_ptr<CGraphicsPort> i_portP;
};
