// Feeds arbitrary bytes to the screenshot image loader (Qt's readers, then libheif) under a small
// allocation limit. What it decodes must be an 8-bit grey image whose pixels fit that limit.
#include "platform/ImageLoader.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr int64_t kLimit = 16ll * 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QImage image =
        kestrova::ImageLoader::decodeGrey(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), kLimit);
    if (image.isNull()) return 0;
    if (image.format() != QImage::Format_Grayscale8 || int64_t(image.width()) * image.height() > kLimit) std::abort();
    return 0;
}
