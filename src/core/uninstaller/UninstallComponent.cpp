/*
 * Turns a leftover's measured size into display text through ByteFormatter.
 */
#include "core/uninstaller/UninstallComponent.h"

#include "core/scan/ByteFormatter.h"

namespace kestrova {

std::string UninstallComponent::formattedBytes() const {
    return ByteFormatter::string(bytes, 1);
}

}  // namespace kestrova
