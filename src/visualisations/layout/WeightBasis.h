#pragma once

#include "state/SizeMode.h"

#include <cstdint>
#include <string>

namespace kestrova {

class FileNode;

// The byte count the visualisations weigh a node by under the chosen size basis: its subtree's
// allocated bytes for size on disk, else its logical bytes. Safe on any thread.
int64_t weightBasis(const FileNode& node, SizeMode sizeMode);

// The same figure as display text ("1.5 MB"), as the node's own formatted sizes print it.
std::string basisLabel(const FileNode& node, SizeMode sizeMode);

}  // namespace kestrova
