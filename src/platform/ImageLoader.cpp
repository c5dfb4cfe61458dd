#include "platform/ImageLoader.h"

#include "platform/FileSystem.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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

struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

QImage decodeHeif(const QByteArray& bytes, int64_t allocationLimit, bool grey) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (bytes.size() < 12 || heif_check_filetype(data, int(bytes.size())) != heif_filetype_yes_supported) return {};
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) return {};
    // No side of any picture in the file (tiles and the coded stream included) may be longer than
    // a square picture that fits the limit; libheif checks this before it allocates.
    heif_context_set_maximum_image_size_limit(context.get(), int(std::clamp<int64_t>(int64_t(std::sqrt(double(allocationLimit) / 4)), 1, 1 << 20)));
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code !=
        heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    // The picture's size is written twice (its 'ispe' box and what the handle reports after
    // transformations); a hostile file can make them disagree, so both must fit.
    const auto fits = [allocationLimit](int64_t w, int64_t h) { return w > 0 && h > 0 && w * h * 4 <= allocationLimit; };
    if (!fits(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())) ||
        !fits(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get())))
        return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    // What was decoded is checked again: the coded stream names its own size.
    if (!plane || !fits(w, h)) return {};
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

// A file whose reads fail once the caller cancels, so a decoder reading it stops within it.
class CancellableFile : public QFile {
public:
    explicit CancellableFile(const std::function<bool()>& isCancelled) : isCancelled_(isCancelled) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (isCancelled_ && isCancelled_()) return -1;
        return QFile::readData(data, maxSize);
    }

private:
    const std::function<bool()>& isCancelled_;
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
    const int fd = FileSystem::openRegularFile(path);
    if (fd < 0) return {};
    CancellableFile file(isCancelled);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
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

QImage ImageLoader::loadFrom(QIODevice& device, int maxSide, QSize* fullSize, int64_t allocationLimit) {
    if (!pngChunksFit(device)) return {};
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
        if (reader.read(&image)) {
            if (fullSize) *fullSize = size.isValid() ? size : image.size();
            return fitted(image.size()) == image.size() ? image
                                                        : image.scaled(fitted(image.size()), Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation);
        }
    }
    if (!device.seek(0) || device.size() > allocationLimit) return {};
    const QByteArray bytes = device.readAll();
    QImage image = decodeHeif(bytes, allocationLimit, false);
    if (image.isNull()) return {};
    if (fullSize) *fullSize = image.size();
    return fitted(image.size()) == image.size()
               ? image
               : image.scaled(fitted(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kestrova
