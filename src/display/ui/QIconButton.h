#pragma once
// A borderless tool button of the browser window whose picture is one of
// the browser window's control images; the item number in its object name
// ("id_02") is its control. The browser window's form makes them and sets
// them up again when the theme changes.

#include <QToolButton>

#include "library/ILibraryUi.h"

class QBrowserWindow;

class QIconButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    BW_ControlType GetButtonType() const;
    // Sizes the button by the control's first picture and, the first time,
    // connects its click to the control's action.
    void setupButton(QBrowserWindow* browserP);

protected:
    // The control's picture, pressed or not, enabled or not.
    void paintEvent(QPaintEvent* event) override;
};
