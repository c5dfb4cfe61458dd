#pragma once

#include "platform/StopToken.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrova {

// Decodes the user's pictures: grey for text recognition, in colour for the preview. The file is opened the safe way (regular files only,
// no final link followed, no wait on a pipe) and decoded from that descriptor; formats Qt reads
// go through QImageReader, HEIC/HEIF through libheif. Both refuse images whose pixels would need
// more than the allocation limit, so a small file that unpacks to a huge picture is never decoded.
// A picture shown smaller than it is that would not fit whole is decoded straight to the size it is
// shown at where its format allows (PNG row by row, JPEG by Qt, HEIC as planes of YCbCr, TIFF
// strip by strip or tile by tile, lossy WebP by libwebp), within the same limit.
class ImageLoader {
public:
    // Room for the pixels of one decoded image: a 6K screenshot needs about 80 MiB.
    static constexpr int64_t kDefaultAllocationLimit = 128ll * 1024 * 1024;

    // Most chunks a PNG may have; a screenshot has a few thousand at most.
    static constexpr int64_t kMaxPngChunks = int64_t(1) << 20;

    // The first image of the file as 8-bit grey, transparent areas on white; a null image when the
    // path is not a regular file, cannot be decoded, or is larger than `allocationLimit` bytes
    // decoded. `isCancelled` is asked between reads of the file, so a large file stops within
    // itself once it says so (the result is then null too).
    static QImage loadGrey(const std::string& path, int64_t allocationLimit = kDefaultAllocationLimit,
                           const std::function<bool()>& isCancelled = {});
    // The same for a file already opened the safe way (a regular file), whose descriptor it takes.
    static QImage loadGreyFrom(UniqueFd fd, int64_t allocationLimit = kDefaultAllocationLimit,
                               const std::function<bool()>& isCancelled = {});
    // The same for an image file's bytes already in memory.
    static QImage decodeGrey(const QByteArray& bytes, int64_t allocationLimit = kDefaultAllocationLimit);
    // The first image of the file in colour, turned as its metadata says and scaled down to fit a
    // square of `maxSide` (0: kept as it is); a null image on the same terms as loadGrey(), the
    // limit applying to what is decoded on the way to the scaled picture.
    // `fullSize`, when given, receives the picture's own size as shown (turned as it is).
    static QImage load(const std::string& path, int maxSide = 0, QSize* fullSize = nullptr,
                       int64_t allocationLimit = kDefaultAllocationLimit);
    // The same from the start of a seekable device already open (a user's file opened the safe
    // way); the device's position is left anywhere. Once `stop` says so, the decoding stops at
    // its next step (between the formats tried, the reads of the device and the rows of a
    // picture scaled here) with a null image; `stop` is told when the file is read whole and the
    // rest works on the bytes in memory.
    static QImage loadFrom(QIODevice& device, int maxSide = 0, QSize* fullSize = nullptr,
                           int64_t allocationLimit = kDefaultAllocationLimit, StopToken* stop = nullptr);

    // For a device that starts with the PNG signature: whether every chunk up to IEND has a
    // proper type and lies within the device, read in large blocks and walking at most
    // kMaxPngChunks chunks; false too once `isCancelled` says so. True for anything that is no
    // PNG. Leaves the device at its start.
    static bool pngChunksFit(QIODevice& device, const std::function<bool()>& isCancelled = {});

private:
    // Decodes from the start of a seekable device: Qt's readers first, then libheif.
    static QImage decode(QIODevice& device, int64_t allocationLimit, const std::function<bool()>& isCancelled = {});
};

}  // namespace kestrova
