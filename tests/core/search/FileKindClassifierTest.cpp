#include "core/search/FileKindClassifier.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(FileKindClassifier, ClassifiesByBundleSuffixFolderThenLastExtension) {
    struct Case {
        const char* name;
        bool isDir;
        ResultKind kind;
    };
    const Case cases[] = {
        {"Photos.APP", true, ResultKind::application},
        {"Photos.APP", false, ResultKind::application},
        {"Tool-x86_64.AppImage", false, ResultKind::application},
        {"Backup.zip", true, ResultKind::folder},
        {"report.PDF", false, ResultKind::pdf},
        {"notes.txt", false, ResultKind::document},
        {"disk.img", false, ResultKind::diskImage},
        {"Disk.SparseBundle", false, ResultKind::diskImage},
        {"Disk.SPARSEIMAGE", false, ResultKind::diskImage},
        {"disk.sparsebundles", false, ResultKind::other},
        {"Makefile", false, ResultKind::other},
        {"archive.tar.gz", false, ResultKind::archive},
        {"clip.MKV", false, ResultKind::video},
        {"song.flac", false, ResultKind::audio},
        {"photo.heic", false, ResultKind::image},
        {"main.cpp", false, ResultKind::developer},
        {"trailing.", false, ResultKind::other},
        {"caf\xc3\xa9\xff.png", false, ResultKind::image},  // bytes that are not UTF-8 before the extension
    };
    for (const Case& c : cases) EXPECT_EQ(FileKindClassifier::classify(c.name, c.isDir), c.kind) << c.name;
}

TEST(FileKindClassifier, KindNamesRoundTrip) {
    for (int i = 0; i <= int(ResultKind::other); ++i) {
        const auto kind = ResultKind(i);
        EXPECT_EQ(resultKindFromName(resultKindName(kind)), kind);
    }
    EXPECT_EQ(resultKindName(ResultKind::diskImage), "Disk Image");
    EXPECT_EQ(resultKindFromName("Nothing"), std::nullopt);
}
