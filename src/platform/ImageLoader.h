#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <cstdint>
#include <string>

namespace kestrova {

// Decodes image files for text recognition. The file is opened the safe way (regular files only,
// no final link followed, no wait on a pipe) and decoded from that descriptor; formats Qt reads
// go through QImageReader, HEIC/HEIF through libheif. Both refuse images whose pixels would need
// more than the allocation limit, so a small file that unpacks to a huge picture is never decoded.
class ImageLoader {
public:
    // Room for the pixels of one decoded image: a 6K screenshot needs about 80 MiB.
    static constexpr int64_t kDefaultAllocationLimit = 128ll * 1024 * 1024;

    // The first image of the file as 8-bit grey, transparent areas on white; a null image when the
    // path is not a regular file, cannot be decoded, or is larger than `allocationLimit` bytes
    // decoded.
    static QImage loadGrey(const std::string& path, int64_t allocationLimit = kDefaultAllocationLimit);
    // The same for an image file's bytes already in memory.
    static QImage decodeGrey(const QByteArray& bytes, int64_t allocationLimit = kDefaultAllocationLimit);

private:
    // Decodes from the start of a seekable device: Qt's readers first, then libheif.
    static QImage decode(QIODevice& device, int64_t allocationLimit);
};

}  // namespace kestrova
