#pragma once

#include <string>

namespace kestrova {

// Bytes received and sent per second over every interface but loopback.
struct NetRateSample {
    double rxBytesPerSec = 0;
    double txBytesPerSec = 0;

    // The receive rate as text ("512 B/s", "2 KB/s", "3.0 MB/s", "2.0 GB/s").
    std::string formattedRX() const;
    // The send rate as text, the same way.
    std::string formattedTX() const;
    // One rate as text: from 2^30 "%.1f GB", from 2^20 "%.1f MB", from 1024 "%.0f KB", else
    // "%.0f B", each followed by "/s".
    static std::string rateText(double bytesPerSec);

    bool operator==(const NetRateSample&) const = default;
};

}  // namespace kestrova
