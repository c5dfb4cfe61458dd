#include "support/Files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace kestrova::test {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int64_t allocated(const std::string& path) {
    struct stat st {};
    const bool found = ::lstat(path.c_str(), &st) == 0;
    EXPECT_TRUE(found) << path;
    return found ? int64_t(st.st_blocks) * 512 : -1;
}

}  // namespace kestrova::test
