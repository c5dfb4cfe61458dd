#include "platform/ImageLoader.h"

#include "platform/FileSystem.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <libheif/heif.h>
#include <memory>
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

QImage decodeHeif(const QByteArray& bytes, int64_t allocationLimit) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (bytes.size() < 12 || heif_check_filetype(data, int(bytes.size())) != heif_filetype_yes_supported) return {};
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) return {};
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code !=
        heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    const int64_t width = heif_image_handle_get_width(handle.get());
    const int64_t height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || width * height * 4 > allocationLimit) return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) return {};
    // The view borrows libheif's plane; toGrey() makes the copy that outlives it.
    return toGrey(QImage(plane, w, h, stride, QImage::Format_RGBA8888));
}

}  // namespace

QImage ImageLoader::loadGrey(const std::string& path, int64_t allocationLimit) {
    const int fd = FileSystem::openRegularFile(path);
    if (fd < 0) return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return decode(file, allocationLimit);
}

QImage ImageLoader::decodeGrey(const QByteArray& bytes, int64_t allocationLimit) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return decode(buffer, allocationLimit);
}

QImage ImageLoader::decode(QIODevice& device, int64_t allocationLimit) {
    {
        QImageReader reader(&device);
        reader.setAllocationLimit(int(std::max<int64_t>(1, allocationLimit / (1024 * 1024))));
        QImage image;
        if (reader.read(&image)) return toGrey(image);
    }
    // Qt has no HEIF reader here. The encoded file is held in memory for libheif, so it counts
    // against the same limit.
    if (!device.seek(0) || device.size() > allocationLimit) return {};
    const QByteArray bytes = device.readAll();
    return decodeHeif(bytes, allocationLimit);
}

}  // namespace kestrova
