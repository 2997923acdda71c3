/*
 * Copies a picture into a newly allocated video frame, picking the frame's pixel format from the
 * image's 32-bit layout so that only other formats are converted first.
 */
#include "display/QVideoFrame_fromImage.h"

#include <cstring>

QVideoFrame QVideoFrame_fromImage(const QImage& image) {
    if (image.isNull()) return QVideoFrame();
    QImage source = image;
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_BGRA8888;
    switch (image.format()) {
    case QImage::Format_ARGB32:
        break;
    case QImage::Format_ARGB32_Premultiplied:
        pixelFormat = QVideoFrameFormat::Format_BGRA8888_Premultiplied;
        break;
    case QImage::Format_RGB32:
        pixelFormat = QVideoFrameFormat::Format_BGRX8888;
        break;
    default:
        source = image.convertToFormat(QImage::Format_ARGB32);
        break;
    }
    QVideoFrame frame(QVideoFrameFormat(source.size(), pixelFormat));
    // A frame that cannot be mapped for writing gives an invalid frame, as a null image does.
    if (!frame.map(QVideoFrame::WriteOnly)) return QVideoFrame();
    // Only width x 4 bytes of each row are copied, each to its own row offset, because the frame's
    // bytesPerLine may be padded past the image's row.
    const qsizetype rowBytes = qsizetype(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), source.constScanLine(y), size_t(rowBytes));
    frame.unmap();
    return frame;
}
