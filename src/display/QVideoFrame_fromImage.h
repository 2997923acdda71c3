#pragma once
// Video frames from pictures: Qt 6.4 has no frame made from an image.

#include <QImage>
#include <QVideoFrame>

// A new frame of the image's size holding a copy of its pixels, row by row;
// 32-bit images keep their bytes (ARGB32 as BGRA, premultiplied or not),
// others are converted to ARGB32 first. A null image gives an invalid frame.
QVideoFrame QVideoFrame_fromImage(const QImage& image);
