#include "platform/ImageLoader.h"

#include "platform/FileSystem.h"
#include "platform/ScaledPictures.h"
#include "platform/SharedLibrary.h"
#include "platform/StoppableFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <libheif/heif.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <unistd.h>

namespace kestrova {

namespace {

QImage toGrey(const QImage& image) {
    if (image.isNull()) return {};
    if (image.format() == QImage::Format_Grayscale8) return image;
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    // Transparent pixels read as black otherwise, which would hide dark text.
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return {};
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

// libheif is opened the first time a picture no Qt reader takes is decoded, not linked: with the
// codecs it brings it is some 15 shared libraries that every process would load at start.
struct HeifFunctions {
    decltype(&heif_check_filetype) checkFiletype;
    decltype(&heif_context_alloc) contextAlloc;
    decltype(&heif_context_free) contextFree;
    decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemoryWithoutCopy;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle;
    decltype(&heif_image_handle_release) handleRelease;
    decltype(&heif_image_handle_get_width) handleWidth;
    decltype(&heif_image_handle_get_height) handleHeight;
    decltype(&heif_image_handle_get_ispe_width) handleIspeWidth;
    decltype(&heif_image_handle_get_ispe_height) handleIspeHeight;
    decltype(&heif_decode_image) decodeImage;
    decltype(&heif_image_release) imageRelease;
    decltype(&heif_image_get_plane_readonly) planeReadonly;
    decltype(&heif_image_get_width) imageWidth;
    decltype(&heif_image_get_height) imageHeight;
    decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha;
    decltype(&heif_image_handle_get_luma_bits_per_pixel) handleLumaBits;
    decltype(&heif_image_handle_get_chroma_bits_per_pixel) handleChromaBits;
    decltype(&heif_image_has_channel) imageHasChannel;
    decltype(&heif_image_get_bits_per_pixel) imageStorageBits;
    decltype(&heif_image_get_bits_per_pixel_range) imageBits;
    decltype(&heif_image_get_nclx_color_profile) imageNclx;
    decltype(&heif_nclx_color_profile_free) nclxFree;
};

// The functions, or null when the library or one of them is missing. Loaded once.
const HeifFunctions* heifFunctions() {
    return SharedLibrary::loadOnce<HeifFunctions>(KESTROVA_LIBHEIF_SONAME, [](SharedLibrary& library, HeifFunctions& f) {
        library.resolve(f.checkFiletype, "heif_check_filetype");
        library.resolve(f.contextAlloc, "heif_context_alloc");
        library.resolve(f.contextFree, "heif_context_free");
        library.resolve(f.setMaximumImageSizeLimit, "heif_context_set_maximum_image_size_limit");
        library.resolve(f.readFromMemoryWithoutCopy, "heif_context_read_from_memory_without_copy");
        library.resolve(f.primaryImageHandle, "heif_context_get_primary_image_handle");
        library.resolve(f.handleRelease, "heif_image_handle_release");
        library.resolve(f.handleWidth, "heif_image_handle_get_width");
        library.resolve(f.handleHeight, "heif_image_handle_get_height");
        library.resolve(f.handleIspeWidth, "heif_image_handle_get_ispe_width");
        library.resolve(f.handleIspeHeight, "heif_image_handle_get_ispe_height");
        library.resolve(f.decodeImage, "heif_decode_image");
        library.resolve(f.imageRelease, "heif_image_release");
        library.resolve(f.planeReadonly, "heif_image_get_plane_readonly");
        library.resolve(f.imageWidth, "heif_image_get_width");
        library.resolve(f.imageHeight, "heif_image_get_height");
        library.resolve(f.handleHasAlpha, "heif_image_handle_has_alpha_channel");
        library.resolve(f.handleLumaBits, "heif_image_handle_get_luma_bits_per_pixel");
        library.resolve(f.handleChromaBits, "heif_image_handle_get_chroma_bits_per_pixel");
        library.resolve(f.imageHasChannel, "heif_image_has_channel");
        library.resolve(f.imageStorageBits, "heif_image_get_bits_per_pixel");
        library.resolve(f.imageBits, "heif_image_get_bits_per_pixel_range");
        library.resolve(f.imageNclx, "heif_image_get_nclx_color_profile");
        library.resolve(f.nclxFree, "heif_nclx_color_profile_free");
    });
}

// One plane of a picture libheif decoded: `bytes` bytes a sample, `bits` of them used.
struct HeifPlane {
    const uint8_t* data = nullptr;
    int stride = 0, width = 0, height = 0, bytes = 1, bits = 8;
    int at(int x, int y) const {
        const uint8_t* row = data + int64_t(y) * stride;
        return bytes == 1 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
    }
};

// The plane `channel` of `image`; no data when it is missing or not as large as its size says.
HeifPlane heifPlane(const HeifFunctions& heif, const heif_image* image, heif_channel channel) {
    HeifPlane plane;
    if (!heif.imageHasChannel(image, channel)) return plane;
    const int storage = heif.imageStorageBits(image, channel);
    plane.bits = heif.imageBits(image, channel);
    plane.bytes = storage <= 8 ? 1 : 2;
    plane.width = heif.imageWidth(image, channel);
    plane.height = heif.imageHeight(image, channel);
    plane.data = heif.planeReadonly(image, channel, &plane.stride);
    if (storage <= 0 || storage > 16 || plane.bits <= 0 || plane.bits > storage || plane.width <= 0 ||
        plane.height <= 0 || int64_t(plane.stride) < int64_t(plane.width) * plane.bytes)
        plane.data = nullptr;
    return plane;
}

// How YCbCr turns into RGB: the weights of red and blue in the luma, and whether the samples use
// their whole range. libheif's own conversion reads the same from the picture's profile, and
// takes BT.601 at full range where there is none.
struct HeifColours {
    bool gbr = false;  // the planes hold green, blue and red as they are
    double kr = 0.299, kb = 0.114;
    bool fullRange = true;
};

HeifColours heifColours(const HeifFunctions& heif, const heif_image* image) {
    HeifColours colours;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif.imageNclx(image, &nclx).code != heif_error_Ok || !nclx) return colours;
    colours.fullRange = nclx->full_range_flag != 0;
    switch (nclx->matrix_coefficients) {
    case heif_matrix_coefficients_RGB_GBR: colours.gbr = true; break;
    case heif_matrix_coefficients_ITU_R_BT_709_5: colours.kr = 0.2126, colours.kb = 0.0722; break;
    case heif_matrix_coefficients_US_FCC_T47: colours.kr = 0.30, colours.kb = 0.11; break;
    case heif_matrix_coefficients_SMPTE_240M: colours.kr = 0.212, colours.kb = 0.087; break;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
    case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance: colours.kr = 0.2627, colours.kb = 0.0593; break;
    default: break;
    }
    heif.nclxFree(nclx);
    return colours;
}

// A sample of `bits` bits as a fraction of its range: 0 to 1 for luma (or any sample of GBR),
// -0.5 to 0.5 for chroma.
double heifSample(double value, int bits, bool chroma, bool fullRange) {
    const double scale = double(1 << (bits - 8));
    if (fullRange) return chroma ? (value - double(1 << (bits - 1))) / double((1 << bits) - 1) : value / double((1 << bits) - 1);
    return chroma ? (value - 128 * scale) / (224 * scale) : (value - 16 * scale) / (219 * scale);
}

// Bytes of a picture decoded as a plane of luma and two of quarter-size chroma (and one of
// opacity), `sample` bytes a sample.
int64_t heifPlanarBytes(int64_t width, int64_t height, int sample, bool alpha) {
    return sample * (width * height * (alpha ? 2 : 1) + 2 * ((width + 1) / 2) * ((height + 1) / 2));
}

// The first row (or column) of `whole` that falls in row `part` of `parts`.
int64_t firstOf(int64_t part, int64_t parts, int64_t whole) { return (part * whole + parts - 1) / parts; }

// A picture decoded as planes of YCbCr 4:2:0 (turned as the file says: libheif applies its
// transformations) averaged straight into `target`: the picture in RGBA, 2.7 times as large as
// the planes, never exists. Colour is averaged before it turns into RGB, which the conversion
// being linear gives the same result as averaging RGB.
QImage scaleHeifPlanes(const HeifFunctions& heif, const heif_image* image, QSize target, const StopToken* stop) {
    const HeifPlane luma = heifPlane(heif, image, heif_channel_Y), cb = heifPlane(heif, image, heif_channel_Cb),
                    cr = heifPlane(heif, image, heif_channel_Cr), alpha = heifPlane(heif, image, heif_channel_Alpha);
    // Chroma has half the luma's size, rounded either way where a crop or a turn made it odd.
    if (!luma.data || !cb.data || !cr.data || luma.bits < 8 || cb.bits != luma.bits || cr.bits != luma.bits ||
        cb.width != cr.width || cb.height != cr.height || std::abs(cb.width - (luma.width + 1) / 2) > 1 ||
        std::abs(cb.height - (luma.height + 1) / 2) > 1 || cb.width > luma.width || cb.height > luma.height)
        return {};
    const bool transparent = heif.imageHasChannel(image, heif_channel_Alpha);
    if (transparent && (!alpha.data || alpha.width != luma.width || alpha.height != luma.height)) return {};
    const HeifColours colours = heifColours(heif, image);
    const double kg = 1 - colours.kr - colours.kb;
    const double rCr = 2 * (1 - colours.kr), bCb = 2 * (1 - colours.kb);
    const double gCb = -2 * colours.kb * (1 - colours.kb) / kg, gCr = -2 * colours.kr * (1 - colours.kr) / kg;
    const double alphaMax = transparent ? double((1 << alpha.bits) - 1) : 1;

    QImage result(target, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull()) return {};
    const int tw = target.width();
    // Each luma sample brings the chroma sample it lies in, so that every pixel of the result
    // has colour however few chroma samples there are across it.
    std::vector<int> lumaColumn(size_t(luma.width)), chromaColumn(size_t(luma.width));
    for (int x = 0; x < luma.width; ++x) {
        lumaColumn[size_t(x)] = int(int64_t(x) * tw / luma.width);
        chromaColumn[size_t(x)] = int(int64_t(x) * cb.width / luma.width);
    }
    // Per column of the result: luma, chroma and opacity summed over the luma samples, each
    // weighted by the opacity where it lies.
    std::vector<double> sums(size_t(tw) * 4, 0.0);
    std::vector<int64_t> counts(size_t(tw), 0);
    for (int ty = 0; ty < target.height(); ++ty) {
        if (stop && stop->stopped()) return {};
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int64_t y = firstOf(ty, target.height(), luma.height); y < firstOf(ty + 1, target.height(), luma.height); ++y) {
            const int chromaRow = int(y * cb.height / luma.height);
            for (int x = 0; x < luma.width; ++x) {
                double* s = &sums[size_t(lumaColumn[size_t(x)]) * 4];
                const double weight = transparent ? alpha.at(x, int(y)) / alphaMax : 1;
                s[0] += weight * luma.at(x, int(y));
                s[1] += weight * cb.at(chromaColumn[size_t(x)], chromaRow);
                s[2] += weight * cr.at(chromaColumn[size_t(x)], chromaRow);
                s[3] += weight;
                ++counts[size_t(lumaColumn[size_t(x)])];
            }
        }
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(ty));
        for (int tx = 0; tx < tw; ++tx) {
            const double* s = &sums[size_t(tx) * 4];
            const double opacity = counts[size_t(tx)] ? s[3] / double(counts[size_t(tx)]) : 0;
            if (s[3] <= 0) {
                line[tx] = transparent ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0);
                continue;
            }
            const double y = s[0] / s[3], u = s[1] / s[3], v = s[2] / s[3];
            double r, g, b;
            if (colours.gbr) {
                g = heifSample(y, luma.bits, false, colours.fullRange);
                b = heifSample(u, luma.bits, false, colours.fullRange);
                r = heifSample(v, luma.bits, false, colours.fullRange);
            } else {
                const double yN = heifSample(y, luma.bits, false, colours.fullRange);
                const double uN = heifSample(u, luma.bits, true, colours.fullRange);
                const double vN = heifSample(v, luma.bits, true, colours.fullRange);
                r = yN + rCr * vN;
                g = yN + gCb * uN + gCr * vN;
                b = yN + bCb * uN;
            }
            const auto channel = [opacity](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * opacity * 255)); };
            line[tx] = qRgba(channel(r), channel(g), channel(b), int(std::lround(opacity * 255)));
        }
    }
    return result;
}

// The picture in a HEIC/HEIF file's bytes; a null image when libheif is missing here. A picture
// whose RGBA would not fit the limit is decoded as planes of YCbCr and scaled to fit a square of
// `maxSide` when those fit (not for grey, which wants every pixel). `fullSize` receives the
// picture's own size. Once `stop` says so, it stops at its next step (before the decoding, and
// between the rows of the scaled picture) with a null image.
QImage decodeHeif(const QByteArray& bytes, int64_t allocationLimit, bool grey, int maxSide = 0, QSize* fullSize = nullptr,
                  const StopToken* stop = nullptr) {
    const auto stopped = [stop] { return stop && stop->stopped(); };
    // Every HEIF file begins with its 'ftyp' box; what does not is refused without loading libheif.
    if (bytes.size() < 12 || std::memcmp(bytes.constData() + 4, "ftyp", 4) != 0) return {};
    const HeifFunctions* heif = heifFunctions();
    if (!heif) return {};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (heif->checkFiletype(data, int(bytes.size())) != heif_filetype_yes_supported) return {};
    const std::unique_ptr<heif_context, decltype(heif->contextFree)> context(heif->contextAlloc(), heif->contextFree);
    if (!context) return {};
    // No side of any picture in the file (tiles and the coded stream included) may be longer than
    // a square picture that fits the limit at the fewest bytes a pixel it may be decoded to (RGBA,
    // or 8-bit planes of 4:2:0 when scaled); libheif checks this before it allocates.
    const bool planes = !grey && maxSide > 0;
    const auto longestSide = [allocationLimit](double bytesPerPixel) {
        return int(std::clamp<int64_t>(int64_t(std::sqrt(double(allocationLimit) / bytesPerPixel)), 1, 1 << 20));
    };
    const int rgbaSide = longestSide(4);
    heif->setMaximumImageSizeLimit(context.get(), planes ? longestSide(1.5) : rgbaSide);
    if (heif->readFromMemoryWithoutCopy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code !=
        heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif->primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok) return {};
    const std::unique_ptr<heif_image_handle, decltype(heif->handleRelease)> handle(rawHandle, heif->handleRelease);
    // The picture's size is written twice (its 'ispe' box and what the handle reports after
    // transformations); a hostile file can make them disagree, so both must fit.
    const int64_t width = heif->handleWidth(handle.get()), height = heif->handleHeight(handle.get());
    const int64_t ispeWidth = heif->handleIspeWidth(handle.get()), ispeHeight = heif->handleIspeHeight(handle.get());
    // Decoded whole in RGBA, the coded stream is held to a square that fits the limit that way,
    // whatever size it names: a picture with a longer side (a panorama) is decoded as planes.
    const auto fits = [allocationLimit, rgbaSide](int64_t w, int64_t h) {
        return w > 0 && h > 0 && w * h * 4 <= allocationLimit && w <= rgbaSide && h <= rgbaSide;
    };
    if (!fits(width, height) || !fits(ispeWidth, ispeHeight)) {
        if (!planes || width <= 0 || height <= 0 || width * height > kMaxScaledPixels) return {};
        // The planes, the file they come from, the scaled picture and the sums and column tables
        // that make it must fit together; samples of more than 8 bits take two bytes.
        const int sample = std::max(heif->handleLumaBits(handle.get()), heif->handleChromaBits(handle.get())) == 8 ? 1 : 2;
        const bool alpha = heif->handleHasAlpha(handle.get()) != 0;
        const QSize size {int(width), int(height)}, target = scaledTarget(size, maxSide);
        const int64_t besides = bytes.size() + int64_t(target.width()) * target.height() * 4 + int64_t(target.width()) * 40;
        const auto planesFit = [&](int64_t w, int64_t h, int bytesPerSample, bool withAlpha) {
            return w > 0 && h > 0 && heifPlanarBytes(w, h, bytesPerSample, withAlpha) + w * 8 + besides <= allocationLimit;
        };
        if (!planesFit(width, height, sample, alpha) || !planesFit(ispeWidth, ispeHeight, sample, alpha) || stopped()) return {};
        heif_image* rawImage = nullptr;
        if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code != heif_error_Ok)
            return {};
        const std::unique_ptr<heif_image, decltype(heif->imageRelease)> image(rawImage, heif->imageRelease);
        // What was decoded is checked again: the coded stream names its own size and depth.
        const int w = heif->imageWidth(image.get(), heif_channel_Y), h = heif->imageHeight(image.get(), heif_channel_Y);
        const int decodedSample = heif->imageStorageBits(image.get(), heif_channel_Y) <= 8 ? 1 : 2;
        if (!planesFit(w, h, decodedSample, heif->imageHasChannel(image.get(), heif_channel_Alpha) != 0)) return {};
        const QImage scaled = scaleHeifPlanes(*heif, image.get(), scaledTarget(QSize(w, h), maxSide), stop);
        if (!scaled.isNull() && fullSize) *fullSize = QSize(w, h);
        return scaled;
    }
    heif->setMaximumImageSizeLimit(context.get(), rgbaSide);
    if (stopped()) return {};
    heif_image* rawImage = nullptr;
    if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, decltype(heif->imageRelease)> image(rawImage, heif->imageRelease);
    int stride = 0;
    const uint8_t* plane = heif->planeReadonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif->imageWidth(image.get(), heif_channel_interleaved);
    const int h = heif->imageHeight(image.get(), heif_channel_interleaved);
    // What was decoded is checked again: the coded stream names its own size.
    if (!plane || !fits(w, h) || stopped()) return {};
    if (fullSize) *fullSize = QSize(w, h);
    // The view borrows libheif's plane; toGrey() or copy() makes the image that outlives it.
    const QImage view(plane, w, h, stride, QImage::Format_RGBA8888);
    return grey ? toGrey(view) : view.copy();
}

// Chunk types are four ASCII letters. Anything else, such as the zeros that a hole in a sparse
// file reads as, is no PNG (libpng refuses it too).
bool isChunkType(const unsigned char* type) {
    return std::all_of(type, type + 4, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The chunk headers are read this much at a time; a chunk that runs past the block is skipped
// by seeking, not read.
constexpr qint64 kChunkBlock = 1 << 20;

// A PNG decoded row by row into a picture scaled down to `target`, so that memory holds one row
// of the picture and the scaled result, never the whole picture: a 7000 × 7000 photo or an
// 8K screenshot shows within a limit that its full size would pass. Each pixel of the result is
// the average of the pixels it covers (colour weighted by opacity); an interlaced file, whose
// rows come in several passes, gives each pixel of the result the picture's pixel at its centre.
// All the decoder's state lives in this object, which libpng's error exit (a longjmp back into
// decode()) leaves intact.
class ScaledPng {
public:
    ScaledPng(QIODevice& device, int maxSide, int64_t allocationLimit)
        : device_(device), maxSide_(maxSide), limit_(allocationLimit) {}
    ~ScaledPng() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    ScaledPng(const ScaledPng&) = delete;
    ScaledPng& operator=(const ScaledPng&) = delete;

    // The scaled picture; nothing when the picture needs no scaling or this decoder cannot take
    // it (the caller then reads it as it would any other), a null image when it is broken or
    // too large. `fullSize` receives the picture's own size.
    std::optional<QImage> decode(QSize* fullSize) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &ScaledPng::fail, &ScaledPng::warn);
        if (!png_) return std::nullopt;
        info_ = png_create_info_struct(png_);
        if (!info_) return std::nullopt;
        if (setjmp(png_jmpbuf(png_))) return QImage();
        png_set_read_fn(png_, this, &ScaledPng::readData);
        png_read_info(png_, info_);
        const int64_t width = png_get_image_width(png_, info_), height = png_get_image_height(png_, info_);
        if (width <= 0 || height <= 0 || width * height > kMaxScaledPixels) return QImage();
        const QSize size {int(width), int(height)};
        const QSize target = scaledTarget(size, maxSide_);
        if (maxSide_ <= 0 || target == size) return std::nullopt;
        // One row of the picture in 8-bit RGBA, the sums of one row of the result, and the result.
        if (width * 4 + AreaAverager::workBytes(width, target) + int64_t(target.width()) * target.height() * 4 > limit_)
            return QImage();

        const int colourType = png_get_color_type(png_, info_);
        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png_, info_) < 8) png_set_expand_gray_1_2_4_to_8(png_);
        const bool transparent = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        png_set_scale_16(png_);
        if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
        if (!transparent) png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) != size_t(width) * 4) return QImage();

        width_ = width;
        height_ = height;
        target_ = target;
        row_.assign(size_t(width) * 4, 0);
        if (passes > 1) {
            image_ = QImage(target, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            if (image_.isNull()) return QImage();
            readInterlaced(passes);
        } else {
            averager_.emplace(width, height, target, transparent);
            if (!averager_->valid()) return QImage();
            for (int64_t y = 0; y < height; ++y) {
                png_read_row(png_, row_.data(), nullptr);
                const unsigned char* row = row_.data();
                averager_->addRow<false>(y, [row](int64_t x) {
                    const unsigned char* p = row + x * 4;
                    return qRgba(p[0], p[1], p[2], p[3]);
                });
            }
            image_ = averager_->take();
        }
        // What follows the pixels (text, time) is not needed; a file cut short after them shows.
        if (fullSize) *fullSize = size;
        return std::move(image_);
    }

private:
    static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warn(png_structp, png_const_charp) {}
    static void readData(png_structp png, png_bytep data, size_t length) {
        auto* self = static_cast<ScaledPng*>(png_get_io_ptr(png));
        if (self->device_.read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) png_error(png, "short");
    }

    // The row or column of the picture at the centre of row or column `at` of `parts` of the result.
    static int64_t centre(int64_t at, int64_t parts, int64_t whole) { return (2 * at + 1) * whole / (2 * parts); }

    // The row of the result whose centre is row `y` of the picture; -1 for none.
    int resultRowAt(int64_t y) const {
        const int64_t near = y * target_.height() / height_;
        for (int64_t r = std::max<int64_t>(near - 1, 0); r <= std::min<int64_t>(near + 1, target_.height() - 1); ++r)
            if (centre(r, target_.height(), height_) == y) return int(r);
        return -1;
    }

    void readInterlaced(int passes) {
        // The picture's pixel at the centre of each pixel of the result, taken in whichever pass
        // it comes. Nothing here owns memory: libpng's error exit may leave this frame.
        for (int pass = 0; pass < passes; ++pass) {
            for (int64_t y = 0; y < height_; ++y) {
                png_read_row(png_, row_.data(), nullptr);
                const int into = resultRowAt(y);
                if (into < 0 || !PNG_ROW_IN_INTERLACE_PASS(y, pass)) continue;
                auto* line = reinterpret_cast<QRgb*>(image_.scanLine(into));
                for (int x = 0; x < target_.width(); ++x) {
                    const int64_t from = centre(x, target_.width(), width_);
                    if (!PNG_COL_IN_INTERLACE_PASS(from, pass)) continue;
                    const unsigned char* p = &row_[size_t(from) * 4];
                    line[x] = qPremultiply(qRgba(p[0], p[1], p[2], p[3]));
                }
            }
        }
    }

    QIODevice& device_;
    int maxSide_;
    int64_t limit_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int64_t width_ = 0, height_ = 0;
    QSize target_;
    std::vector<unsigned char> row_;
    std::optional<AreaAverager> averager_;
    QImage image_;
};

}  // namespace

// libpng allocates the length a chunk claims before it reads the chunk, and Qt sets it no limit,
// so a chunk claiming a gigabyte near the end of a tiny file costs a gigabyte. A PNG whose chunks
// run past the end of the file is broken anyway, and is refused before it reaches the decoder.
bool ImageLoader::pngChunksFit(QIODevice& device, const std::function<bool()>& isCancelled) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (device.peek(8) != QByteArray::fromRawData(kSignature, 8)) return true;
    const qint64 size = device.size();
    std::vector<char> block;
    qint64 blockAt = 0;  // where the block starts in the device
    qint64 at = 8;
    bool fits = true;
    for (int64_t chunks = 0; at + 12 <= size; ++chunks) {
        if (chunks == kMaxPngChunks) {
            fits = false;
            break;
        }
        if (at + 8 > blockAt + qint64(block.size())) {
            if ((isCancelled && isCancelled()) || !device.seek(at)) {
                fits = false;
                break;
            }
            block.resize(size_t(std::min(kChunkBlock, size - at)));
            const qint64 got = device.read(block.data(), qint64(block.size()));
            if (got < 8) {
                fits = false;
                break;
            }
            block.resize(size_t(got));
            blockAt = at;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(block.data() + (at - blockAt));
        const qint64 length = (qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]);
        if (length > size - at - 12 || !isChunkType(b + 4)) {
            fits = false;
            break;
        }
        if (std::memcmp(b + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return device.seek(0) && fits;
}

QImage ImageLoader::loadGrey(const std::string& path, int64_t allocationLimit, const std::function<bool()>& isCancelled) {
    return loadGreyFrom(UniqueFd(FileSystem::openRegularFile(path)), allocationLimit, isCancelled);
}

QImage ImageLoader::loadGreyFrom(UniqueFd fd, int64_t allocationLimit, const std::function<bool()>& isCancelled) {
    if (!fd.valid()) return {};
    StoppableFile file(isCancelled);
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    fd.release();  // the file's now
    return decode(file, allocationLimit, isCancelled);
}

QImage ImageLoader::decodeGrey(const QByteArray& bytes, int64_t allocationLimit) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return decode(buffer, allocationLimit, {});
}

QImage ImageLoader::decode(QIODevice& device, int64_t allocationLimit, const std::function<bool()>& isCancelled) {
    if (!pngChunksFit(device, isCancelled)) return {};
    {
        QImageReader reader(&device);
        reader.setAllocationLimit(int(std::max<int64_t>(1, allocationLimit / (1024 * 1024))));
        QImage image;
        if (reader.read(&image)) return isCancelled && isCancelled() ? QImage() : toGrey(image);
    }
    if (isCancelled && isCancelled()) return {};
    // Qt has no HEIF reader here. The encoded file is held in memory for libheif, so it counts
    // against the same limit.
    if (!device.seek(0) || device.size() > allocationLimit) return {};
    const QByteArray bytes = device.readAll();
    return decodeHeif(bytes, allocationLimit, true);
}

QImage ImageLoader::load(const std::string& path, int maxSide, QSize* fullSize, int64_t allocationLimit) {
    if (fullSize) *fullSize = QSize();
    const int fd = FileSystem::openRegularFile(path);
    if (fd < 0) return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return loadFrom(file, maxSide, fullSize, allocationLimit);
}

QImage ImageLoader::loadFrom(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit, StopToken* stop) {
    const auto stopped = [stop] { return stop && stop->stopped(); };
    if (!pngChunksFit(device, StopToken::test(stop))) return {};
    // A PNG shown smaller than it is decodes scaled as it is read, whatever its pixel format.
    static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    if (maxSide > 0 && device.peek(8) == QByteArray::fromRawData(kPngSignature, 8)) {
        std::optional<QImage> scaled = ScaledPng(device, maxSide, allocationLimit).decode(fullSize);
        if (stopped()) return {};
        if (scaled && !scaled->isNull()) return *scaled;
        if (!device.seek(0)) return {};
    }
    const auto fitted = [maxSide](QSize size) {
        return maxSide > 0 && (size.width() > maxSide || size.height() > maxSide)
                   ? size.scaled(maxSide, maxSide, Qt::KeepAspectRatio)
                   : size;
    };
    {
        QImageReader reader(&device);
        reader.setAllocationLimit(int(std::max<int64_t>(1, allocationLimit / (1024 * 1024))));
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The reader checks what it allocates against the limit, at the scaled size where its
        // format decodes scaled.
        if (size.isValid() && fitted(size) != size) reader.setScaledSize(fitted(size));
        QImage image;
        // The picture's own size as shown: a quarter turn its metadata asks for swaps the sides
        // of the size as stored (the scaled size above is of the stored picture).
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // A reader whose reads failed once stopped may still give what it had.
        if (reader.read(&image) && !stopped()) {
            if (fullSize) *fullSize = !size.isValid() ? image.size() : turned ? size.transposed() : size;
            return fitted(image.size()) == image.size() ? image
                                                        : image.scaled(fitted(image.size()), Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation);
        }
    }
    // Pictures larger than the limit that Qt reads at their own size only.
    for (const auto decodeScaled : {&decodeScaledTiff, &decodeScaledWebp}) {
        if (stopped() || !device.seek(0)) return {};
        if (std::optional<QImage> scaled = decodeScaled(device, maxSide, fullSize, allocationLimit))
            return stopped() ? QImage() : *scaled;
    }
    if (stopped() || !device.seek(0) || device.size() > allocationLimit) return {};
    const QByteArray bytes = device.readAll();
    // What is left works on the bytes in memory: it waits on no file.
    if (stop) stop->readingDone();
    QSize size;
    QImage image = decodeHeif(bytes, allocationLimit, false, maxSide, &size, stop);
    if (image.isNull() || stopped()) return {};
    if (fullSize) *fullSize = size;
    return fitted(image.size()) == image.size()
               ? image
               : image.scaled(fitted(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kestrova
