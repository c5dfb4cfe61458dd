#include "platform/ImageLoader.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <libheif/heif.h>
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

}  // namespace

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
