// Feeds arbitrary bytes to the size-text reader: no input may reach an undefined conversion,
// and blanks around a size never change what it reads as.
#include "core/scan/ByteSize.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrova::ByteSize;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto bytes = ByteSize::parse(text);
    if (ByteSize::parse(" \t" + text + "\t ") != bytes) std::abort();
    return 0;
}
