#pragma once
// Icon pictures made from the PNG files of the resources. So far every icon
// is of one kind and keeps the size of its file; the kinds of the source
// list and the toolbar come with the icon drawing.

#include "platform/files/FSRef.h"

class CPixels;

enum IconType : int {
    kIconType_Plain = 0,
};

// The kind of icon an icon number (a source type, a control or a panel) is
// drawn as.
IconType SourceToIconType(int number);

// An icon image with one reference for the caller (CFReleaseIcon), or null
// when the file holds no picture.
CPixels* CreateIconRefFromPNG(IconType kind, const FSRef& file);
