#include "platform/ImageLoader.h"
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
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Writes a small HEIC picture with libheif's HEVC encoder; false when this machine has none.
bool writeHeic(const std::string& path, int width, int height) {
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
            for (int x = 0; x < width * 3; ++x) plane[y * stride + x] = x < width * 3 / 2 ? 0 : 255;
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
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
        EXPECT_LT(peakMiB() - before, 64) << name;
    }

    // A whole picture followed by a chunk that runs past the end is refused as well.
    TempDir dir;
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
