/*
 * Hands the icon to the context's Suck inside CallMapped; without a context nothing is drawn and
 * the lambda answers 0.
 */
#include "display/CIcons.h"

#include "display/ScCGContext.h"
#include "threads/CThreads.h"

int DrawIconRefInContext(ScCGContext* ctx, const Rect& r, short, short, const RGBColor*, unsigned, CPixels* icon) {
    return CallMapped([&] {
        if (ctx) ctx->Suck(icon, &r, nullptr);
        return 0;
    });
}
