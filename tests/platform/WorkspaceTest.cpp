#include "platform/Workspace.h"

#include <QUrl>
#include <gtest/gtest.h>

using kestrova::Workspace;

TEST(Workspace, FileUriKeepsEveryByteOfThePath) {
    struct Case {
        std::string path;
        QByteArray uri;
    };
    const Case cases[] = {
        {"/home/a/b.txt", "file:///home/a/b.txt"},
        {"/", "file:///"},
        {"/a b/c%d#e?f", "file:///a%20b/c%25d%23e%3Ff"},
        {"/caf\xC3\xA9", "file:///caf%C3%A9"},                  // UTF-8
        {"/odd\xFF\xFEname", "file:///odd%FF%FEname"},          // not UTF-8: never U+FFFD
        {std::string("/nul\0x", 6), "file:///nul%00x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Workspace::fileUri(c.path), c.uri) << c.path;
        // What is handed to the desktop keeps the bytes through QUrl.
        EXPECT_EQ(QUrl::fromEncoded(c.uri, QUrl::StrictMode).toEncoded(), c.uri) << c.path;
    }
}
