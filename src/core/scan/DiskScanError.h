#pragma once

#include <stdexcept>
#include <string>

namespace kestrova {

// The scanner's only error: one user-facing message.
class DiskScanError : public std::runtime_error {
public:
    explicit DiskScanError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

    // The message shown to the user.
    const std::string& message() const { return message_; }

    // The message of a scan stopped by its progress callback.
    static constexpr const char* cancelledMessage = "Scan cancelled";

private:
    std::string message_;
};

}  // namespace kestrova
