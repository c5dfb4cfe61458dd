#pragma once

#include <QImage>
#include <QIODevice>
#include <QRgb>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova {

// Pictures larger than the image loader's memory allows, decoded straight to the size they are
// shown at, so that the picture at its own size never exists in memory. Used by ImageLoader.

// Most pixels a picture decoded scaled may have: more than any camera or screen makes, and few
// enough that a small file unpacking to a huge picture is refused rather than decoded for minutes.
constexpr int64_t kMaxScaledPixels = int64_t(1) << 28;

// The size a picture of `size` is shown at within a square of `maxSide`: never enlarged, at least
// one pixel.
QSize scaledTarget(QSize size, int maxSide);

// Adds up the rows of a picture, given in order from the top, into a picture scaled down to
// `target`: each pixel of the result is the average of the picture's pixels it covers, colour
// weighted by opacity. Holds the sums of one row of the result besides the result.
class AreaAverager {
public:
    AreaAverager(int64_t width, int64_t height, QSize target, bool transparent);
    // What it holds besides the result, for a picture `width` pixels wide.
    static int64_t workBytes(int64_t width, QSize target) { return width * 4 + int64_t(target.width()) * 40; }

    // False when the result could not be allocated.
    bool valid() const { return !image_.isNull(); }
    // Row `y` of the picture, its pixel `x` being `pixelAt(x)`: straight colour and opacity, or
    // colour already multiplied by opacity when `premultiplied`.
    template <bool premultiplied, class PixelAt>
    void addRow(int64_t y, PixelAt pixelAt) {
        if (targetRow(y) != current_) {
            emitRow();
            current_ = targetRow(y);
        }
        for (int64_t x = 0; x < width_; ++x) {
            const QRgb p = pixelAt(x);
            const size_t t = size_t(column_[size_t(x)]);
            const uint64_t a = uint64_t(qAlpha(p)), weight = premultiplied ? 255 : a;
            sums_[t * 4 + 0] += uint64_t(qRed(p)) * weight;
            sums_[t * 4 + 1] += uint64_t(qGreen(p)) * weight;
            sums_[t * 4 + 2] += uint64_t(qBlue(p)) * weight;
            sums_[t * 4 + 3] += a;
            ++counts_[t];
        }
    }
    // The result, once every row was added.
    QImage take();

private:
    int targetRow(int64_t y) const { return int(y * target_.height() / height_); }
    void emitRow();

    int64_t width_, height_;
    QSize target_;
    std::vector<int> column_;  // the column of the result each column of the picture falls in
    std::vector<uint64_t> sums_;
    std::vector<uint32_t> counts_;
    int current_ = 0;
    QImage image_;
};

// A TIFF (through libtiff, read strip by strip or tile by tile) or a lossy WebP (through
// libwebp's scaled decoding) from the start of `device`, scaled down to fit a square of
// `maxSide`, its colours averaged, turned as the file says. Nothing when the device holds neither
// or its library is missing here; a null image when the picture is broken, needs no scaling, or
// would need more than `allocationLimit` bytes even so. `fullSize` receives the picture's size
// as shown.
std::optional<QImage> decodeScaledTiff(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit);
std::optional<QImage> decodeScaledWebp(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit);

}  // namespace kestrova
