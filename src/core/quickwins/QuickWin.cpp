/*
 * Formats a quick win's byte count as text with one decimal.
 */
#include "core/quickwins/QuickWin.h"

#include "core/scan/ByteFormatter.h"

namespace kestrova {

std::string QuickWin::formattedBytes() const {
    return ByteFormatter::string(bytes, 1);
}

}  // namespace kestrova
