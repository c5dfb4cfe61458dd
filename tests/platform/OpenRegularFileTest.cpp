#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

// Only a regular file at the path itself opens: no link is followed and no pipe is waited on.
TEST(OpenRegularFileTest, Table) {
    TempDir dir;
    const std::string file = dir.writeFile("file", "data");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.makeDir("folder");
    const std::pair<std::string, bool> cases[] = {
        {file, true}, {dir / "link", false}, {dir / "fifo", false}, {dir / "folder", false}, {dir / "missing", false},
        {dir.path() + "/" + std::string(300, 'a') + "/" + std::string(4000, 'b'), false},
    };
    // The same refusals below an open folder, with and without the walk that never leaves it.
    const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : {"link", "fifo", "folder", "missing"}) {
        struct stat st {};
        EXPECT_LT(FileSystem::openRegularFileAt(top, name, &st), 0) << name;
        EXPECT_LT(FileSystem::openRegularFileBeneath(top, name, &st), 0) << name;
    }
    ::close(top);
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path.substr(0, 80));
        struct stat st {};
        const int fd = FileSystem::openRegularFile(path, &st);
        EXPECT_EQ(fd >= 0, opens);
        if (fd < 0) continue;
        EXPECT_EQ(st.st_size, 4);  // the status of the file opened
        const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string relative = path.substr(dir.path().size() + 1);
        for (const int again : {FileSystem::openRegularFileAt(dirFd, relative.c_str()),
                                FileSystem::openRegularFileBeneath(dirFd, relative)}) {
            EXPECT_GE(again, 0);
            if (again >= 0) ::close(again);
        }
        ::close(dirFd);
        char buffer[8] = {};
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4);  // reads block as usual once open
        ::close(fd);
    }
}

// A prefix is read only from a regular file at the path itself, and never past the limit.
TEST(OpenRegularFileTest, PrefixReadTable) {
    TempDir dir;
    const std::string file = dir.writeFile("file", "abcdef");
    const std::string empty = dir.writeFile("empty", "");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.makeDir("folder");
    struct Case {
        std::string path;
        size_t limit;
        bool read;
        std::string content;
    };
    const Case cases[] = {
        {file, 4, true, "abcd"},     {file, 6, true, "abcdef"},    {file, 1000, true, "abcdef"}, {file, 0, true, ""},
        {empty, 10, true, ""},       {dir / "link", 10, false, ""}, {dir / "fifo", 10, false, ""},
        {dir / "folder", 10, false, ""}, {dir / "missing", 10, false, ""},
    };
    std::string content = "left over";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        EXPECT_EQ(FileSystem::readRegularFilePrefix(c.path, c.limit, content), c.read);
        EXPECT_EQ(content, c.content);
    }
}
