/*
 * Loads PNG icon files into CPixels images; every icon number maps to the single plain kind.
 */
#include "display/IconRefs.h"

#include <QImage>

#include "display/CPixels.h"

IconType SourceToIconType(int) {
    return kIconType_Plain;
}

CPixels* CreateIconRefFromPNG(IconType, const FSRef& file) {
    QImage image;
    // A null reference, or a file that does not load as PNG, gives null.
    if (file.IsNull() || !image.load(QString::fromStdString(file.path), "PNG")) return nullptr;
    const Rect bounds{0, 0, static_cast<SInt16>(image.height()), static_cast<SInt16>(image.width())};
    auto* icon = new CPixels(bounds, k32BitPixelFormat);
    // The picture is converted into the CPixels' own format at the file's size, and Init runs only
    // after the pixels are in place.
    static_cast<QImage&>(*icon) = image.convertToFormat(icon->format());
    icon->Init();
    return icon;
}
