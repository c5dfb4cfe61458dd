/*
 * Picks a node's byte count, or its display text, under the chosen size basis: on-disk figures for
 * SizeMode::disk and logical figures for any other mode.
 */
#include "visualisations/layout/WeightBasis.h"

#include "core/scan/FileNode.h"

namespace kestrova {

int64_t weightBasis(const FileNode& node, SizeMode sizeMode) {
    return sizeMode == SizeMode::disk ? node.scannedBytesOnDisk() : node.scannedBytes();
}

std::string basisLabel(const FileNode& node, SizeMode sizeMode) {
    return sizeMode == SizeMode::disk ? node.formattedBytesOnDisk() : node.formattedBytes();
}

}  // namespace kestrova
