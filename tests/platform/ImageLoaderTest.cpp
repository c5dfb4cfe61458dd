#include "platform/ImageLoader.h"
#include "platform/ScaledPictures.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// The colour of pixel (x, y) of a picture written for a test, as 8-bit RGB.
using ColourAt = std::function<QRgb(int x, int y)>;

// Writes a HEIC picture with libheif's HEVC encoder (black left half, white right half unless
// told); false when this machine has none.
bool writeHeic(const std::string& path, int width, int height, const ColourAt& colour = {}) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image* image = nullptr;
    ok = ok && heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok;
    ok = ok && heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = colour ? colour(x, y) : x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                uint8_t* p = plane + y * stride + x * 3;
                p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
            }
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// Writes an RGB TIFF through libtiff, compressed, in strips of `rowsPerStrip` rows or in square
// tiles of `tileSide`, with the given orientation tag.
bool writeTiff(const std::string& path, int width, int height, int rowsPerStrip, int tileSide, int orientation,
               const ColourAt& colour) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(orientation));
    const auto fill = [&](unsigned char* into, int left, int top, int across, int down, int stride) {
        for (int y = 0; y < down; ++y)
            for (int x = 0; x < across; ++x) {
                const QRgb c = left + x < width && top + y < height ? colour(left + x, top + y) : 0;
                unsigned char* p = into + (size_t(y) * size_t(stride) + size_t(x)) * 3;
                p[0] = uchar(qRed(c)), p[1] = uchar(qGreen(c)), p[2] = uchar(qBlue(c));
            }
    };
    bool ok = true;
    if (tileSide > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(tileSide));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(tileSide));
        std::vector<unsigned char> tile(size_t(tileSide) * size_t(tileSide) * 3);
        for (int top = 0; top < height; top += tileSide)
            for (int left = 0; left < width; left += tileSide) {
                fill(tile.data(), left, top, tileSide, tileSide, tileSide);
                ok = ok && TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
        std::vector<unsigned char> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            fill(row.data(), 0, y, width, 1, width);
            ok = ok && TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tiff);
    return ok;
}

// A small TIFF whose header claims a `width` × `height` RGB picture in strips of `rowsPerStrip`
// rows, of which the file holds a few bytes.
QByteArray tiffClaiming(uint32_t width, uint32_t height, uint32_t rowsPerStrip) {
    QByteArray bytes("II*\0", 4);
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xff);
    };
    put(8, 4);  // the directory follows the header
    const std::pair<uint16_t, uint32_t> entries[] = {{256, width}, {257, height}, {258, 8},   {259, 1},  {262, 2},
                                                     {273, 200},   {277, 3},      {278, rowsPerStrip}, {279, 64}};
    put(uint32_t(std::size(entries)), 2);
    for (const auto& [tag, value] : entries) {
        put(tag, 2);
        put(4, 2);  // LONG
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);
    bytes.append(200 + 64 - bytes.size(), '\x40');
    return bytes;
}

// A file that counts the reads it makes of the disk (it is opened unbuffered, so each read of
// the device is one).
class CountingFile : public QFile {
public:
    using QFile::QFile;
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        ++reads;
        return QFile::readData(data, maxSize);
    }
};

// A PNG signature and header chunk of a 2560×1440 picture.
QByteArray pngHead() {
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x0a\0\0\0\x05\xa0\x08\x02\0\0\0\0\0\0\0", 33);
}

void writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Writes a PNG of `width` × `height` through libpng in the given colour type (RGB, RGBA, grey or
// a palette of the colours met), bit depth and interlacing, from the 8-bit RGBA `colour` of each
// column.
bool writePng(const std::string& path, int width, int height, int colourType, int bitDepth, bool interlaced,
              const std::function<QRgb(int x)>& colour) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
    const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    for (auto& row : rows) row.resize(size_t(width) * size_t(channels) * size_t(bitDepth / 8));
    for (int x = 0; x < width; ++x) {
        const QRgb c = colour(x);
        const int values[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
        for (auto& row : rows) {
            if (colourType == PNG_COLOR_TYPE_PALETTE) {
                size_t index = 0;
                while (index < palette.size() && (palette[index].red != values[0] || palette[index].green != values[1] ||
                                                  palette[index].blue != values[2] || alphas[index] != values[3]))
                    ++index;
                if (index == palette.size()) {
                    palette.push_back({png_byte(values[0]), png_byte(values[1]), png_byte(values[2])});
                    alphas.push_back(png_byte(values[3]));
                }
                row[size_t(x)] = png_byte(index);
                continue;
            }
            for (int ch = 0; ch < channels; ++ch) {
                const int v = colourType == PNG_COLOR_TYPE_GRAY ? qGray(c) : values[ch];
                for (int b = 0; b < bitDepth / 8; ++b) row[(size_t(x) * size_t(channels) + size_t(ch)) * size_t(bitDepth / 8) + size_t(b)] = png_byte(v);
            }
        }
    }
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, out);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colourType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_PLTE(png, info, palette.data(), int(palette.size()));
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
        png_write_info(png, info);
        std::vector<png_bytep> pointers;
        for (auto& row : rows) pointers.push_back(row.data());
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return ok;
}

}  // namespace

// A PNG shown smaller than it is decodes scaled within the limit, whatever its pixel format:
// one that decoded at full size would not fit (16-bit, grey, a palette, interlaced rows). The
// left half is opaque red and the right half clear (blue where there is no transparency), and
// the scaled picture shows the same halves.
TEST(ImageLoaderTest, LargePngsDecodeScaledWithinTheLimit) {
    TempDir dir;
    struct Case {
        const char* name;
        int colourType;
        int bitDepth;
        bool interlaced;
        bool transparent;
    };
    const Case cases[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, true},
        {"rgba16-interlaced", PNG_COLOR_TYPE_RGBA, 16, true, true},
        {"rgb-interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    };
    constexpr int kWidth = 1201, kHeight = 900;  // 4.3 MB decoded whole, against a limit of 1 MiB
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".png");
        ASSERT_TRUE(writePng(path, kWidth, kHeight, c.colourType, c.bitDepth, c.interlaced, [&](int x) {
            if (x < kWidth / 2) return qRgba(255, 0, 0, 255);
            return c.transparent ? qRgba(0, 0, 255, 0) : qRgba(0, 0, 255, 255);
        }));
        QSize full;
        const QImage image = ImageLoader::load(path, 300, &full, 1024 * 1024);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(full, QSize(kWidth, kHeight));
        EXPECT_EQ(image.size(), QSize(300, 224));
        for (int y : {0, 112, 223}) {
            const QColor left = image.pixelColor(10, y), right = image.pixelColor(290, y);
            if (c.colourType == PNG_COLOR_TYPE_GRAY) {
                EXPECT_EQ(left, QColor(qGray(qRgb(255, 0, 0)), qGray(qRgb(255, 0, 0)), qGray(qRgb(255, 0, 0))));
                EXPECT_EQ(right, QColor(qGray(qRgb(0, 0, 255)), qGray(qRgb(0, 0, 255)), qGray(qRgb(0, 0, 255))));
                continue;
            }
            EXPECT_EQ(left, QColor(255, 0, 0));
            EXPECT_EQ(right, c.transparent ? QColor(0, 0, 0, 0) : QColor(0, 0, 255));
        }
        // Shown at its own size, it still has to fit the limit whole.
        EXPECT_TRUE(ImageLoader::load(path, 0, nullptr, 1024 * 1024).isNull());
    }
}

// Pictures of the formats Qt reads at their own size only, larger than the limit allows whole,
// decode scaled within it: HEIC as planes of YCbCr, TIFF strip by strip or tile by tile, lossy
// WebP through its own scaled decoding. The left half is red and the right half pairs of columns
// of blue and white in turn (pairs, as the lossy formats keep colour at half resolution), which
// averaged give a pale blue that no single pixel has. One whose scaled
// decoding would still not fit is refused: HEIC whose planes do not fit, a TIFF in one strip
// larger than the limit, a lossless WebP (decoded whole whatever its size).
TEST(ImageLoaderTest, LargePicturesOfOtherFormatsDecodeScaledWithinTheLimit) {
    TempDir dir;
    constexpr int kWidth = 1200, kHeight = 900;         // 4.3 MB in RGBA, 1.6 MB as YCbCr 4:2:0
    constexpr int64_t kLimit = 3 * 1024 * 1024, kTooSmall = 1024 * 1024;
    const ColourAt colour = [](int x, int) {
        return x < kWidth / 2 ? qRgb(255, 0, 0) : x / 2 % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 255);
    };
    const QRgb kPaleBlue = qRgb(127, 127, 255);
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) picture.setPixel(x, y, colour(x, y));
    struct Case {
        std::string name;
        bool written;
        int tolerance;        // lossy formats come back near the colours
        int orientation = 1;  // 6: turned a quarter clockwise
    };
    const Case cases[] = {
        {"photo.heic", writeHeic(dir / "photo.heic", kWidth, kHeight, colour), 12},
        {"strips.tif", writeTiff(dir / "strips.tif", kWidth, kHeight, 16, 0, 1, colour), 1},
        {"tiles.tif", writeTiff(dir / "tiles.tif", kWidth, kHeight, 0, 256, 1, colour), 1},
        {"turned.tif", writeTiff(dir / "turned.tif", kWidth, kHeight, 16, 0, 6, colour), 1, 6},
        {"photo.webp", picture.save(QString::fromStdString(dir / "photo.webp"), "WEBP", 90), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.written && c.name.ends_with(".heic")) continue;  // no HEVC encoder here
        ASSERT_TRUE(c.written);
        const bool turned = c.orientation == 6;
        QSize full;
        const QImage image = ImageLoader::load(dir / c.name, 300, &full, kLimit);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(full, turned ? QSize(kHeight, kWidth) : QSize(kWidth, kHeight));
        EXPECT_EQ(image.size(), turned ? QSize(225, 300) : QSize(300, 225));
        const auto near = [&](QPoint at, QRgb expected) {
            const QRgb got = image.pixel(turned ? QPoint(at.y(), at.x()) : at);
            return std::abs(qRed(got) - qRed(expected)) <= c.tolerance && std::abs(qGreen(got) - qGreen(expected)) <= c.tolerance &&
                   std::abs(qBlue(got) - qBlue(expected)) <= c.tolerance;
        };
        for (int y : {0, 112, 224}) {
            EXPECT_TRUE(near({10, y}, qRgb(255, 0, 0))) << y << " " << std::hex << image.pixel(10, y);
            EXPECT_TRUE(near({290, y}, kPaleBlue)) << y << " " << std::hex << image.pixel(290, y);
        }
        // Shown at its own size it still has to fit whole.
        EXPECT_TRUE(ImageLoader::load(dir / c.name, 0, nullptr, kLimit).isNull());
    }
    // Where even the scaled decoding does not fit, the picture is refused.
    ASSERT_TRUE(writeTiff(dir / "one-strip.tif", kWidth, kHeight, kHeight, 0, 1, colour));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir / "lossless.webp"), "WEBP", 100));
    for (const auto& [name, limit] : {std::pair<std::string, int64_t> {"one-strip.tif", kLimit}, {"lossless.webp", kLimit},
                                      {"photo.heic", kTooSmall}}) {
        if (!QFile::exists(QString::fromStdString(dir / name))) continue;
        EXPECT_TRUE(ImageLoader::load(dir / name, 300, nullptr, limit).isNull()) << name;
        // Within a limit that fits the picture whole, it shows as before.
        EXPECT_FALSE(ImageLoader::load(dir / name, 300, nullptr, 64 * 1024 * 1024).isNull()) << name;
    }
}

// TIFFs of every shape decode scaled with each pixel read once from where libtiff put it: tiles
// reaching past the picture on either side or both (libtiff fills a whole tile), strips of more
// rows than the picture has, pictures one pixel wide or high, odd sizes, and each orientation over
// partial strips and tiles.
TEST(ImageLoaderTest, ScaledTiffsOfEveryShapeReadEachPixelOnce) {
    TempDir dir;
    constexpr int64_t kLimit = 8 * 1024 * 1024;
    const auto decode = [&](const std::string& name, int maxSide) {
        QFile file(QString::fromStdString(dir / name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return decodeScaledTiff(file, maxSide, nullptr, kLimit).value_or(QImage());
    };
    struct Shape {
        int width, height, rowsPerStrip, tileSide, maxSide;
    };
    const QRgb kOchre = qRgb(200, 150, 40);
    for (const Shape& s : {Shape {40, 40, 0, 64, 4}, Shape {40, 3, 0, 16, 8}, Shape {3, 40, 0, 16, 8}, Shape {1, 50, 0, 16, 10},
                           Shape {50, 1, 0, 16, 10}, Shape {1, 50, 7, 0, 10}, Shape {50, 1, 100, 0, 10}, Shape {3, 3, 2, 0, 2},
                           Shape {33, 17, 1000, 0, 5}}) {
        const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height) + "-" +
                                 std::to_string(s.rowsPerStrip) + "-" + std::to_string(s.tileSide) + ".tif";
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeTiff(dir / name, s.width, s.height, s.rowsPerStrip, s.tileSide, 1, [&](int, int) { return kOchre; }));
        const QImage image = decode(name, s.maxSide);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), scaledTarget(QSize(s.width, s.height), s.maxSide));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) EXPECT_EQ(image.pixel(x, y), kOchre) << x << "," << y;
    }

    // Quarters red, green, blue and white as stored, each orientation shown as the tag says.
    const ColourAt quarters = [](int x, int y) {
        return y < 20 ? (x < 20 ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : (x < 20 ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
    };
    const QRgb r = qRgb(255, 0, 0), g = qRgb(0, 255, 0), b = qRgb(0, 0, 255), w = qRgb(255, 255, 255);
    const std::vector<QRgb> shown[] = {{r, g, b, w}, {g, r, w, b}, {w, b, g, r}, {b, w, r, g},
                                       {r, b, g, w}, {b, r, w, g}, {w, g, b, r}, {g, w, r, b}};
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const auto& [rowsPerStrip, tileSide] : {std::pair {7, 0}, std::pair {0, 32}, std::pair {0, 64}}) {
            const std::string name = "turned-" + std::to_string(orientation) + "-" + std::to_string(tileSide) + ".tif";
            SCOPED_TRACE(name);
            ASSERT_TRUE(writeTiff(dir / name, 40, 40, rowsPerStrip, tileSide, orientation, quarters));
            const QImage image = decode(name, 2);
            ASSERT_EQ(image.size(), QSize(2, 2));
            EXPECT_EQ((std::vector<QRgb> {image.pixel(0, 0), image.pixel(1, 0), image.pixel(0, 1), image.pixel(1, 1)}),
                      shown[orientation - 1]);
        }
}

// A HEIC decoded as planes to a size larger than its chroma planes (a picture shown at more than
// half its size, of odd size too): every pixel of the result has its colour. A panorama that would
// fit whole, but whose long side is longer than the square its decoding is held to, shows too.
TEST(ImageLoaderTest, ScaledHeicLargerThanItsChromaHasColourEverywhere) {
    TempDir dir;
    const QRgb kOchre = qRgb(200, 150, 40);
    struct Shape {
        int width, height, maxSide;
        int64_t limit;
    };
    // One byte short of the first two whole in RGBA; their planes and the scaled picture fit.
    for (const Shape& s : {Shape {1200, 900, 700, 1200 * 900 * 4 - 1}, Shape {201, 199, 140, 201 * 199 * 4 - 1},
                           Shape {3000, 400, 700, 14 * 1024 * 1024}}) {
        const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height) + ".heic";
        SCOPED_TRACE(name);
        if (!writeHeic(dir / name, s.width, s.height, [&](int, int) { return kOchre; })) GTEST_SKIP() << "no HEVC encoder";
        QSize full;
        const QImage image = ImageLoader::load(dir / name, s.maxSide, &full, s.limit);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(full, QSize(s.width, s.height));
        ASSERT_EQ(image.size(), scaledTarget(full, s.maxSide));
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (std::abs(qRed(p) - qRed(kOchre)) > 8 || std::abs(qGreen(p) - qGreen(kOchre)) > 8 ||
                    std::abs(qBlue(p) - qBlue(kOchre)) > 8)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A photo stored upright (30 x 40) and tagged to be turned a quarter is given with its size as
// shown (40 x 30), decoded whole or scaled.
TEST(ImageLoaderTest, TheSizeOfATurnedPhotoIsTheSizeItIsShownAt) {
    TempDir dir;
    const QByteArray jpeg = test::portraitJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    struct Case {
        int orientation;
        int maxSide;
        QSize full, image;
    };
    const Case cases[] = {
        {1, 0, {30, 40}, {30, 40}},
        {6, 0, {40, 30}, {40, 30}},
        {8, 0, {40, 30}, {40, 30}},
        {3, 0, {30, 40}, {30, 40}},
        {6, 20, {40, 30}, {20, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + " at " + std::to_string(c.maxSide));
        const std::string path = dir.writeFile("photo-" + std::to_string(c.orientation) + ".jpg",
                                               test::withExifOrientation(jpeg, c.orientation).toStdString());
        QSize full;
        const QImage image = ImageLoader::load(path, c.maxSide, &full);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.image);
        EXPECT_EQ(full, c.full);
    }
}

// Decoded as grey from a regular file only, within the allocation limit.
TEST(ImageLoaderTest, DecodesRegularFilesWithinTheLimit) {
    TempDir dir;
    QImage big(2000, 2000, QImage::Format_Grayscale8);
    big.fill(200);
    ASSERT_TRUE(big.save(QString::fromStdString(dir / "big.png"), "PNG"));
    const QImage loaded = ImageLoader::loadGrey(dir / "big.png");
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(loaded.size(), QSize(2000, 2000));
    // A small file that would unpack to more than the limit is refused before it is decoded.
    EXPECT_TRUE(ImageLoader::loadGrey(dir / "big.png", 1024 * 1024).isNull());

    // Transparent areas read as white, not black.
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setPixel(0, 0, qRgba(0, 0, 0, 255));
    ASSERT_TRUE(clear.save(QString::fromStdString(dir / "clear.png"), "PNG"));
    const QImage grey = ImageLoader::loadGrey(dir / "clear.png");
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(qGray(grey.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(grey.pixel(5, 5)), 255);

    // Links, pipes, folders and garbage give nothing, and a pipe gives it at once.
    ASSERT_EQ(::symlink((dir / "big.png").c_str(), (dir / "link.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    dir.makeDir("folder.png");
    dir.writeFile("garbage.png", "not an image");
    for (const char* name : {"link.png", "pipe.png", "folder.png", "garbage.png", "missing.png"})
        EXPECT_TRUE(ImageLoader::loadGrey(dir / name).isNull()) << name;
}

// HEIC has no Qt reader here: libheif decodes it, under the same limit.
TEST(ImageLoaderTest, DecodesHeic) {
    TempDir dir;
    if (!writeHeic(dir / "shot.heic", 64, 48)) GTEST_SKIP() << "libheif has no HEVC encoder here to make a sample";
    const QImage grey = ImageLoader::loadGrey(dir / "shot.heic");
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.size(), QSize(64, 48));
    EXPECT_LT(qGray(grey.pixel(4, 20)), 60);
    EXPECT_GT(qGray(grey.pixel(60, 20)), 200);
    EXPECT_TRUE(ImageLoader::loadGrey(dir / "shot.heic", 64 * 47 * 4).isNull());
}

// Small hostile files whose parts claim sizes they do not hold: a PNG chunk claiming 1.6 GB near the
// end of a 270-byte file (libpng allocates what a chunk claims), and a HEIC whose coded picture is
// far larger than the size it declares. Each is refused without the process growing by more than
// a few megabytes.
TEST(ImageLoaderTest, PartsClaimingMoreThanTheLimitAreRefusedBeforeAllocating) {
    const auto peakMiB = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024;
    };
    for (const char* name : {"chunk-past-end.png", "coded-size-past-limit.heic"}) {
        const long before = peakMiB();
        EXPECT_TRUE(ImageLoader::loadGrey(std::string(KESTROVA_IMAGE_SEEDS) + "/" + name).isNull()) << name;
        EXPECT_TRUE(ImageLoader::load(std::string(KESTROVA_IMAGE_SEEDS) + "/" + name, 2560).isNull()) << name;
        EXPECT_LT(peakMiB() - before, 64) << name;
    }

    // Under a limit of their own, files whose scaled decoding would take more than it: a HEIC
    // declaring 16 × 16 whose coded picture is 2000 × 2000 (its planes would fit, but it is not
    // decoded as planes), and a lossy WebP of 3000 × 3000 whose opacity is compressed losslessly
    // without a palette, which libwebp decodes whole at four bytes a pixel.
    const std::string seeds = KESTROVA_IMAGE_SEEDS;
    for (const auto& [name, limitMiB] :
         {std::pair<std::string, int> {"coded-larger-than-its-size.heic", 8}, {"opacity-decoded-whole.webp", 12}}) {
        const long before = peakMiB();
        EXPECT_TRUE(ImageLoader::load(seeds + "/" + name, 300, nullptr, int64_t(limitMiB) << 20).isNull()) << name;
        EXPECT_LT(peakMiB() - before, limitMiB) << name;
    }
    // Within a limit that fits its decoding, that WebP shows, opaque.
    const QImage opaque = ImageLoader::load(seeds + "/opacity-decoded-whole.webp", 300, nullptr, 64 << 20);
    ASSERT_EQ(opaque.size(), QSize(300, 300));
    EXPECT_EQ(qAlpha(opaque.pixel(150, 150)), 255);
    EXPECT_NEAR(qGreen(opaque.pixel(150, 150)), 160, 8);

    // The same for the preview's scaled decoding: TIFFs claiming more pixels than any camera
    // makes, or one strip of a gigabyte, and a lossy WebP claiming its largest size, each a few
    // hundred bytes.
    TempDir dir;
    writeBytes(dir / "pixels.tif", tiffClaiming(60000, 60000, 1));
    writeBytes(dir / "strip.tif", tiffClaiming(16000, 16000, 16000));
    QByteArray webp("RIFF\0\0\0\0WEBPVP8 \x14\0\0\0", 20);
    webp += QByteArray("\x50\x01\0\x9d\x01\x2a\xff\x3f\xff\x3f", 10);  // a shown key frame, 16383 × 16383
    webp += QByteArray(10, '\0');
    writeBytes(dir / "claims.webp", webp);
    for (const char* name : {"pixels.tif", "strip.tif", "claims.webp"}) {
        const long before = peakMiB();
        EXPECT_TRUE(ImageLoader::load(dir / name, 2560).isNull()) << name;
        EXPECT_LT(peakMiB() - before, 64) << name;
    }

    // A whole picture followed by a chunk that runs past the end is refused as well.
    QImage small(4, 4, QImage::Format_Grayscale8);
    small.fill(90);
    ASSERT_TRUE(small.save(QString::fromStdString(dir / "whole.png"), "PNG"));
    EXPECT_FALSE(ImageLoader::loadGrey(dir / "whole.png").isNull());
    QFile whole(QString::fromStdString(dir / "whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray bytes = whole.readAll();
    const qsizetype iend = bytes.indexOf("IEND") - 4;
    ASSERT_GT(iend, 8);
    bytes.insert(iend, QByteArray("\x60\x00\x00\x00zTXt", 8));
    EXPECT_TRUE(ImageLoader::decodeGrey(bytes).isNull());
}

// The chunk walk reads the headers in large blocks and stops at a bound: a 1 GiB sparse file
// (its holes read as zeros, which are no chunk type) is refused after a read or two, where one
// read per 12 bytes took minutes; so is a file of more empty chunks than any picture has.
TEST(ImageLoaderTest, TheChunkWalkMakesFewReads) {
    TempDir dir;
    const std::string sparse = dir / "Screenshot sparse.png";
    writeBytes(sparse, pngHead());
    ASSERT_EQ(::truncate(sparse.c_str(), 1ll << 30), 0);

    QByteArray many = pngHead();
    const QByteArray empty("\0\0\0\0tEXt\0\0\0\0", 12);
    many.reserve(many.size() + (ImageLoader::kMaxPngChunks + 1) * empty.size());
    for (int64_t i = 0; i <= ImageLoader::kMaxPngChunks; ++i) many += empty;
    writeBytes(dir / "many.png", many);

    const std::pair<std::string, int> cases[] = {{sparse, 2}, {dir / "many.png", 16}};
    for (const auto& [path, mostReads] : cases) {
        CountingFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_FALSE(ImageLoader::pngChunksFit(file)) << path;
        EXPECT_LE(file.reads, mostReads) << path;
        EXPECT_EQ(file.pos(), 0);
    }
    EXPECT_TRUE(ImageLoader::loadGrey(sparse).isNull());

    // A cancel asked before the walk ends it before it reads a block.
    CountingFile file(QString::fromStdString(sparse));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_FALSE(ImageLoader::pngChunksFit(file, [] { return true; }));
    EXPECT_LE(file.reads, 1);  // the signature
}

// A cancel asked while a file is read stops the loading within that file.
TEST(ImageLoaderTest, ACancelStopsWithinTheFile) {
    TempDir dir;
    // Noise does not compress: some megabytes of picture, read in several blocks.
    QImage noise(1600, 1200, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.scanLine(y)[x] = uchar(random.bounded(256));
    const std::string path = dir / "noise.png";
    ASSERT_TRUE(noise.save(QString::fromStdString(path), "PNG"));
    int full = 0;
    ASSERT_FALSE(ImageLoader::loadGrey(path, ImageLoader::kDefaultAllocationLimit, [&] { return ++full < 0; }).isNull());
    ASSERT_GT(full, 20);

    for (int allowed : {1, full / 2}) {
        int asked = 0;
        EXPECT_TRUE(ImageLoader::loadGrey(path, ImageLoader::kDefaultAllocationLimit, [&] { return ++asked > allowed; }).isNull())
            << allowed;
        EXPECT_LE(asked - allowed, 4) << "nothing more is read once it is cancelled";
    }
}
