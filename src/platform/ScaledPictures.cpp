#include "platform/ScaledPictures.h"

#include "platform/SharedLibrary.h"

#include <QByteArray>
#include <QTransform>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace kestrova {

QSize scaledTarget(QSize size, int maxSide) {
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).boundedTo(size).expandedTo(QSize(1, 1));
}

AreaAverager::AreaAverager(int64_t width, int64_t height, QSize target, bool transparent)
    : width_(width), height_(height), target_(target),
      image_(target, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) {
    if (image_.isNull()) return;
    column_.resize(size_t(width));
    for (int64_t x = 0; x < width; ++x) column_[size_t(x)] = int(x * target.width() / width);
    sums_.assign(size_t(target.width()) * 4, 0);
    counts_.assign(size_t(target.width()), 0);
}

void AreaAverager::emitRow() {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(current_));
    for (int x = 0; x < target_.width(); ++x) {
        const uint64_t n = std::max<uint64_t>(counts_[size_t(x)], 1);
        const uint64_t* s = &sums_[size_t(x) * 4];
        // Premultiplied: each colour is its opacity-weighted average.
        const int alpha = image_.hasAlphaChannel() ? int(s[3] / n) : 255;
        line[x] = qRgba(int(s[0] / (255 * n)), int(s[1] / (255 * n)), int(s[2] / (255 * n)), alpha);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
}

QImage AreaAverager::take() {
    emitRow();
    return std::move(image_);
}

namespace {

// The picture turned as a TIFF or Exif orientation (1 to 8) says.
QImage oriented(const QImage& image, int orientation) {
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// libtiff and libwebp are opened the first time a picture needs them, as libheif is: Qt's
// readers, which read these formats at their own size only, already bring them in a process
// that shows such pictures, but one that never does loads neither.
struct TiffFunctions {
    decltype(&TIFFOpenOptionsAlloc) optionsAlloc;
    decltype(&TIFFOpenOptionsFree) optionsFree;
    decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) setMaxSingleMemAlloc;
    decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler;
    decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler;
    decltype(&TIFFClientOpenExt) clientOpen;
    decltype(&TIFFClose) close;
    decltype(&TIFFGetFieldDefaulted) getFieldDefaulted;
    decltype(&TIFFRGBAImageOK) rgbaImageOk;
    decltype(&TIFFIsTiled) isTiled;
    decltype(&TIFFStripSize) stripSize;
    decltype(&TIFFTileSize) tileSize;
    decltype(&TIFFReadRGBAStripExt) readRgbaStrip;
    decltype(&TIFFReadRGBATileExt) readRgbaTile;
};

const TiffFunctions* tiffFunctions() {
    return SharedLibrary::loadOnce<TiffFunctions>(KESTROVA_LIBTIFF_SONAME, [](SharedLibrary& library, TiffFunctions& f) {
        library.resolve(f.optionsAlloc, "TIFFOpenOptionsAlloc");
        library.resolve(f.optionsFree, "TIFFOpenOptionsFree");
        library.resolve(f.setMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
        library.resolve(f.setErrorHandler, "TIFFOpenOptionsSetErrorHandlerExtR");
        library.resolve(f.setWarningHandler, "TIFFOpenOptionsSetWarningHandlerExtR");
        library.resolve(f.clientOpen, "TIFFClientOpenExt");
        library.resolve(f.close, "TIFFClose");
        library.resolve(f.getFieldDefaulted, "TIFFGetFieldDefaulted");
        library.resolve(f.rgbaImageOk, "TIFFRGBAImageOK");
        library.resolve(f.isTiled, "TIFFIsTiled");
        library.resolve(f.stripSize, "TIFFStripSize");
        library.resolve(f.tileSize, "TIFFTileSize");
        library.resolve(f.readRgbaStrip, "TIFFReadRGBAStripExt");
        library.resolve(f.readRgbaTile, "TIFFReadRGBATileExt");
    });
}

// libtiff reads the device through these.
tmsize_t tiffRead(thandle_t device, void* data, tmsize_t size) {
    return tmsize_t(static_cast<QIODevice*>(device)->read(static_cast<char*>(data), qint64(size)));
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(handle);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    const qint64 to = base + qint64(offset);
    return to >= 0 && device->seek(to) ? toff_t(to) : toff_t(-1);
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t device) { return toff_t(static_cast<QIODevice*>(device)->size()); }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}
// A broken file is refused quietly; the caller says what it could not show.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::optional<QImage> decodeScaledTiff(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit) {
    const QByteArray head = device.peek(4);
    if (head != QByteArray("II*\0", 4) && head != QByteArray("MM\0*", 4) && head != QByteArray("II+\0", 4) &&
        head != QByteArray("MM\0+", 4))
        return std::nullopt;
    if (maxSide <= 0) return std::nullopt;
    const TiffFunctions* tiff = tiffFunctions();
    if (!tiff) return std::nullopt;
    const std::unique_ptr<TIFFOpenOptions, decltype(tiff->optionsFree)> options(tiff->optionsAlloc(), tiff->optionsFree);
    if (!options) return QImage();
    // No single block libtiff allocates (a strip, a tile, a table) may be larger than the limit.
    tiff->setMaxSingleMemAlloc(options.get(), tmsize_t(allocationLimit));
    tiff->setErrorHandler(options.get(), &tiffQuiet, nullptr);
    tiff->setWarningHandler(options.get(), &tiffQuiet, nullptr);
    const std::unique_ptr<TIFF, decltype(tiff->close)> file(
        tiff->clientOpen("picture", "rm", &device, &tiffRead, &tiffWrite, &tiffSeek, &tiffClose, &tiffSize, &tiffMap,
                         &tiffUnmap, options.get()),
        tiff->close);
    if (!file) return QImage();
    uint32_t width = 0, height = 0;
    uint16_t orientation = 1, samplesPerPixel = 1, extraSamples = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t* extraTypes = nullptr;
    tiff->getFieldDefaulted(file.get(), TIFFTAG_IMAGEWIDTH, &width);
    tiff->getFieldDefaulted(file.get(), TIFFTAG_IMAGELENGTH, &height);
    tiff->getFieldDefaulted(file.get(), TIFFTAG_ORIENTATION, &orientation);
    tiff->getFieldDefaulted(file.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    tiff->getFieldDefaulted(file.get(), TIFFTAG_EXTRASAMPLES, &extraSamples, &extraTypes);
    tiff->getFieldDefaulted(file.get(), TIFFTAG_PLANARCONFIG, &planar);
    char why[1024] = {};
    if (width == 0 || height == 0 || int64_t(width) * height > kMaxScaledPixels || !tiff->rgbaImageOk(file.get(), why))
        return QImage();
    const QSize size {int(width), int(height)};
    const QSize target = scaledTarget(size, maxSide);
    if (target == size) return QImage();

    // Strips come as whole rows; tiles are gathered into a band of whole rows. Either way libtiff
    // holds one strip or tile decoded, and its coded bytes, at a time.
    const bool tiled = tiff->isTiled(file.get()) != 0;
    // A tile is read whole, however far it reaches past the picture; a strip of more rows than
    // the picture has is read as far as the picture goes.
    uint32_t chunkWidth = width, chunkHeight = 0;
    if (tiled) {
        tiff->getFieldDefaulted(file.get(), TIFFTAG_TILEWIDTH, &chunkWidth);
        tiff->getFieldDefaulted(file.get(), TIFFTAG_TILELENGTH, &chunkHeight);
    } else {
        tiff->getFieldDefaulted(file.get(), TIFFTAG_ROWSPERSTRIP, &chunkHeight);
        chunkHeight = std::min(chunkHeight, height);
    }
    if (chunkWidth == 0 || chunkHeight == 0) return QImage();
    // The file chooses these sizes: each must fit the limit alone before they are added up.
    const uint32_t bandRows = std::min(chunkHeight, height);
    const int64_t coded = int64_t(tiled ? tiff->tileSize(file.get()) : tiff->stripSize(file.get()));
    if (coded <= 0 || coded > allocationLimit || uint64_t(chunkWidth) * chunkHeight > uint64_t(allocationLimit) / 4)
        return QImage();
    const int64_t codedAll = coded * (planar == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1);
    const int64_t chunk = int64_t(chunkWidth) * chunkHeight * 4;
    const int64_t band = tiled ? int64_t(width) * bandRows * 4 : 0;
    if (2 * codedAll + chunk + band + AreaAverager::workBytes(width, target) +
            int64_t(target.width()) * target.height() * 4 >
        allocationLimit)
        return QImage();

    // Opacity as libtiff reads it: the first extra sample, taken as opacity when unspecified.
    const bool transparent = extraSamples > 0 && extraTypes &&
                             (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA ||
                              (extraTypes[0] == EXTRASAMPLE_UNSPECIFIED && samplesPerPixel > 3));
    AreaAverager averager(width, height, target, transparent);
    if (!averager.valid()) return QImage();
    // libtiff gives each strip or tile as 32-bit RGBA, colour multiplied by opacity, and already
    // flipped part of the way to how the file says it is shown: with the picture's bottom row
    // first and each row mirrored where the orientation would have it so (a partial tile at the
    // bottom of its block). The rows are taken back to the file's order and turned whole at the end.
    const bool reversed = orientation == 1 || orientation == 2 || orientation == 5 || orientation == 6;
    const bool mirrored = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    std::vector<uint32_t> raster(size_t(chunkWidth) * chunkHeight);
    std::vector<uint32_t> rows(tiled ? size_t(width) * bandRows : 0);
    for (uint32_t top = 0; top < height; top += std::min(chunkHeight, height - top)) {
        const uint32_t count = std::min(chunkHeight, height - top);
        const uint32_t block = tiled ? chunkHeight : count;  // rows of the raster
        // Where row `r` of this band lies in the raster.
        const auto rasterRow = [&](uint32_t r) { return reversed ? block - 1 - r : block - count + r; };
        if (!tiled && !tiff->readRgbaStrip(file.get(), top, raster.data(), 1)) return QImage();
        for (uint32_t left = 0; tiled && left < width; left += chunkWidth) {
            if (!tiff->readRgbaTile(file.get(), left, top, raster.data(), 1)) return QImage();
            const uint32_t across = std::min(chunkWidth, width - left);
            for (uint32_t r = 0; r < count; ++r) {
                const uint32_t* from = &raster[size_t(rasterRow(r)) * chunkWidth];
                uint32_t* into = &rows[size_t(r) * width + left];
                if (mirrored) std::reverse_copy(from, from + across, into);
                else std::copy(from, from + across, into);
            }
        }
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t* line = tiled ? &rows[size_t(r) * width] : &raster[size_t(rasterRow(r)) * chunkWidth];
            const bool flip = mirrored && !tiled;
            averager.addRow<true>(int64_t(top) + r, [line, flip, width](int64_t x) {
                const uint32_t p = line[flip ? width - 1 - x : x];
                return qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
            });
        }
    }
    if (fullSize) *fullSize = orientation >= 5 && orientation <= 8 ? size.transposed() : size;
    return oriented(averager.take(), orientation);
}

namespace {

struct WebpFunctions {
    decltype(&WebPGetFeaturesInternal) getFeatures;
    decltype(&WebPInitDecoderConfigInternal) initConfig;
    decltype(&WebPDecode) decode;
    decltype(&WebPFreeDecBuffer) freeBuffer;
};

const WebpFunctions* webpFunctions() {
    return SharedLibrary::loadOnce<WebpFunctions>(KESTROVA_LIBWEBP_SONAME, [](SharedLibrary& library, WebpFunctions& f) {
        library.resolve(f.getFeatures, "WebPGetFeaturesInternal");
        library.resolve(f.initConfig, "WebPInitDecoderConfigInternal");
        library.resolve(f.decode, "WebPDecode");
        library.resolve(f.freeBuffer, "WebPFreeDecBuffer");
    });
}

// What libwebp holds while it decodes a lossy picture `width` pixels wide, besides its alpha
// plane: some rows of macroblocks and the rescaler's rows, generously.
constexpr int64_t kWebpBytesPerColumn = 256;
// What it holds for each pixel of a lossy picture's opacity: the plane, and the decoder of an
// opacity compressed losslessly decodes it whole, four bytes a pixel unless it is a palette alone.
constexpr int64_t kWebpAlphaBytesPerPixel = 5;

}  // namespace

std::optional<QImage> decodeScaledWebp(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit) {
    const QByteArray head = device.peek(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8) != "WEBP") return std::nullopt;
    if (maxSide <= 0) return std::nullopt;
    const WebpFunctions* webp = webpFunctions();
    if (!webp) return std::nullopt;
    // libwebp decodes from memory: the file counts against the limit.
    const qint64 fileSize = device.size();
    if (fileSize > allocationLimit || !device.seek(0)) return QImage();
    const QByteArray bytes = device.readAll();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    WebPBitstreamFeatures features {};
    if (webp->getFeatures(data, size_t(bytes.size()), &features, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK ||
        features.has_animation || features.width <= 0 || features.height <= 0)
        return QImage();
    const QSize size {features.width, features.height};
    const QSize target = scaledTarget(size, maxSide);
    if (target == size) return QImage();
    // A lossless picture is decoded whole before it is scaled, so scaling saves nothing; a lossy
    // one is decoded a few rows at a time, its opacity whole.
    const int64_t pixels = int64_t(size.width()) * size.height();
    const int64_t decoder = features.format != 1 ? pixels * 4
                                                 : (features.has_alpha ? pixels * kWebpAlphaBytesPerPixel : 0) +
                                                       size.width() * kWebpBytesPerColumn;
    if (bytes.size() + decoder + int64_t(target.width()) * target.height() * 4 > allocationLimit) return QImage();

    QImage image(target, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return QImage();
    WebPDecoderConfig config;
    if (!webp->initConfig(&config, WEBP_DECODER_ABI_VERSION)) return QImage();
    config.options.use_scaling = 1;
    config.options.scaled_width = target.width();
    config.options.scaled_height = target.height();
    config.output.colorspace = MODE_rgbA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const bool decoded = webp->decode(data, size_t(bytes.size()), &config) == VP8_STATUS_OK;
    webp->freeBuffer(&config.output);
    if (!decoded) return QImage();
    if (fullSize) *fullSize = size;
    return image.convertToFormat(features.has_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

}  // namespace kestrova
