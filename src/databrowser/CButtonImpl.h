#pragma once
// What the track table's cells with icons share with their text: the icon is
// painted at the cell's left, so the text before it is pushed right by
// spaces as wide as the icon. Main thread.

#include <QFontMetricsF>

#include "foundation/SuperString.h"

class CButtonImpl {
public:
    // Six-per-em spaces covering the tracks browser's icon size in that
    // font, two more for the gap behind it.
    static SuperString GetIconSpaceStr(const QFontMetricsF& metrics);
};
