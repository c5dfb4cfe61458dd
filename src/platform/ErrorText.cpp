#include "platform/ErrorText.h"

#include <cstring>

namespace kestrova {

std::string errorText(int error) {
    // strerrordesc_np gives the C library's own description from a constant table.
    if (const char* text = strerrordesc_np(error)) return text;
    return "Unknown error " + std::to_string(error);
}

}  // namespace kestrova
