#pragma once
// The button inside a custom-drawn track cell (buy, get and stream buttons,
// the popup buttons of the name, album and singer columns), and what the
// cells with icons share with their text: the icon is painted at the cell's
// left, so the text before it is pushed right by spaces as wide as the icon.
// Cell buttons are not drawn yet and no press hits one. Main thread.

#include <QFontMetricsF>
#include <QPoint>

#include "databrowser/CModelCell.h"
#include "foundation/SuperString.h"

class QModelIndex;
class QPainter;
class QStyleOptionViewItem;

class CButtonImpl {
public:
    // Six-per-em spaces covering the tracks browser's icon size in that
    // font, two more for the gap behind it.
    static SuperString GetIconSpaceStr(const QFontMetricsF& metrics);

    // The part of the cell the point hits: the cell's button (5), its
    // second button (6), or none (0).
    static GRP_RectType GetButtonHit(CModelCell&, const QPoint&) { return GRP_Rect_CELL; }

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const {}
};
