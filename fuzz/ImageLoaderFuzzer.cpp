// Feeds arbitrary bytes to the image loader under small allocation limits: as the screenshot
// reader does (Qt's readers, then libheif), where what it decodes must be an 8-bit grey image whose
// pixels fit the limit; and as the preview does, where a picture too large to decode whole is
// decoded scaled (HEIC as planes, TIFF strip by strip, lossy WebP scaled by libwebp) and what it
// shows must fit the preview's side. Qt reads the small TIFFs and WebPs a fuzzer makes whole, so
// their scaled decoders are also fed directly.
#include "platform/ImageLoader.h"
#include "platform/ScaledPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {
constexpr int64_t kLimit = 16ll * 1024 * 1024;
// The seeds are 200 × 200 pictures: too large for this limit whole, not scaled.
constexpr int64_t kPreviewLimit = 96 * 1024;
constexpr int kPreviewSide = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QImage image = kestrova::ImageLoader::decodeGrey(bytes, kLimit);
    if (!image.isNull() &&
        (image.format() != QImage::Format_Grayscale8 || int64_t(image.width()) * image.height() > kLimit))
        std::abort();

    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return 0;
    const QImage preview = kestrova::ImageLoader::loadFrom(buffer, kPreviewSide, nullptr, kPreviewLimit);
    if (!preview.isNull() && (preview.width() > kPreviewSide || preview.height() > kPreviewSide)) std::abort();
    for (const auto decodeScaled : {&kestrova::decodeScaledTiff, &kestrova::decodeScaledWebp}) {
        if (!buffer.seek(0)) return 0;
        const std::optional<QImage> scaled = decodeScaled(buffer, kPreviewSide, nullptr, kPreviewLimit);
        if (scaled && !scaled->isNull() && (scaled->width() > kPreviewSide || scaled->height() > kPreviewSide)) std::abort();
    }
    return 0;
}
