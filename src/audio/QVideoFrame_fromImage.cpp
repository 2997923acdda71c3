/*
 * Makes a frame with the picture's size and matching pixel format, maps it for writing, and copies
 * the picture row by row, because the two may lay out their rows differently.
 */
#include "audio/QVideoFrame_fromImage.h"

#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

#include "foundation/AssertAlert.h"

QVideoFrame QVideoFrame_fromImage(const QImage& image) {
    QVideoFrame frame(
        QVideoFrameFormat(image.size(), QVideoFrameFormat::pixelFormatFromImageFormat(image.format())));
    // A frame that cannot be mapped is answered empty.
    if (!frame.map(QVideoFrame::WriteOnly)) return frame;
    const qsizetype imageRowBytes = image.bytesPerLine();
    const qsizetype frameRowBytes = frame.bytesPerLine(0);
    if (imageRowBytes > frameRowBytes) AssertAlert("image_rowbytesI <= frame_rowbytesI", __FILE__, __LINE__);
    // A longer picture row is cut to the frame's, never written past it.
    const size_t rowBytes = static_cast<size_t>(std::min(imageRowBytes, frameRowBytes));
    uchar* to = frame.bits(0);
    // Each row starts at the frame's own stride. For example, 400-byte picture rows in 448-byte
    // frame rows leave 48 bytes at each row's end untouched.
    for (int row = 0; row < image.height() && row < frame.height(); ++row)
        std::memcpy(to + row * frameRowBytes, image.constScanLine(row), rowBytes);
    frame.unmap();
    return frame;
}
