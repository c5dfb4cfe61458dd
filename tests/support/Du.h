#pragma once

#include <cstdint>
#include <string>

namespace kestrova::test {

// What `du -s --block-size=1` says of a path: the yardstick for what a move to the Trash
// frees. -1 when du cannot be run.
int64_t duBytes(const std::string& path);

}  // namespace kestrova::test
