/*
 * Builds a run of special-character spaces about as wide as the browser's icon, plus a gap.
 */
#include "databrowser/CButtonImpl.h"

#include <cmath>

#include "databrowser/CDataBrowser.h"

SuperString CButtonImpl::GetIconSpaceStr(const QFontMetricsF& metrics) {
    const SuperString space = GetSpecialChar(7);
    const double advance = metrics.horizontalAdvance(space.q_str());
    // A font without the glyph measures 0: the gap alone then.
    const long count = (advance > 0 ? std::lround(CDataBrowser::GetIconSize() / advance) : 0) + 2;
    QString text;
    text.reserve(count);
    for (long i = 0; i < count; ++i) text += space.q_str();
    return SuperString(text);
}
