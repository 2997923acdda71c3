#pragma once
// Icons: pictures drawn into a context at a rectangle. The icon cache and
// the icon files grow here.

#include "foundation/RGBColor.h"
#include "foundation/Rect.h"

class CPixels;
class ScCGContext;

// Draws the whole icon into r and answers 0, or the status of what went
// wrong. The other arguments are not used.
int DrawIconRefInContext(ScCGContext* ctx, const Rect& r, short, short, const RGBColor*, unsigned, CPixels* icon);
