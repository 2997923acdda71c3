#pragma once
// A picture as a video frame, for the layers that present pictures to video
// items.

#include <QImage>
#include <QVideoFrame>

// A new frame holding a copy of the picture, in the video pixel format that
// matches the picture's format.
QVideoFrame QVideoFrame_fromImage(const QImage& image);
