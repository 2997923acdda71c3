#pragma once
// The browser window's LCD (song, times and progress) on a rounded
// background of the accent colour; the browser window draws its content and
// handles clicks in it.

#include <QWidget>

class QLCDSlider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Handed to the browser window with the widget's origin on screen.
    void mousePressEvent(QMouseEvent* event) override;
};
