/*
 * Tests FileKindClassifier's three jobs. classify maps a name and whether it is a directory to a
 * ResultKind. resultKindName and resultKindFromName turn a kind into its display name and back.
 * possibleEndings with endingOf is a quick filter on a name's last two bytes, one set per kind.
 * The last test ties the filter to classify: the filter may let extra names through, but it must
 * never drop a name that classify puts in the kind.
 */
#include "core/search/FileKindClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace kestrova;

// The cases fix the order of rules. A name ending in .app is an application even when it is no
// directory. Any other directory is a folder whatever its extension. Otherwise only the last
// extension counts, in any case, so "archive.tar.gz" is an archive because of "gz". A lookalike
// such as "sparsebundles", a name with no extension, or a trailing dot gives other.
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
    // This covers every kind only while other stays the last value and the values run from 0 with
    // no gap.
    for (int i = 0; i <= int(ResultKind::other); ++i) {
        const auto kind = ResultKind(i);
        EXPECT_EQ(resultKindFromName(resultKindName(kind)), kind);
    }
    EXPECT_EQ(resultKindName(ResultKind::diskImage), "Disk Image");
    // An unknown name gives no kind rather than a default.
    EXPECT_EQ(resultKindFromName("Nothing"), std::nullopt);
}

// The quick test of a name's last two bytes keeps every name of the kind (any case, one-letter
// extensions, bundles), and rules out names of other kinds.
TEST(FileKindClassifier, PossibleEndingsHoldEveryNameOfTheKind) {
    const char* const extensions[] = {"mp4", "mkv", "mov", "avi", "webm", "m4v", "wmv", "flv", "mp3", "wav", "aac", "flac", "m4a", "ogg",
                                      "wma", "aiff", "jpg", "jpeg", "png", "gif", "heic", "svg", "webp", "tiff", "bmp", "ico", "raw",
                                      "doc", "docx", "txt", "md", "rtf", "odt", "pages", "xls", "xlsx", "ppt", "pptx", "csv", "pdf",
                                      "zip", "rar", "7z", "tar", "gz", "bz2", "xz", "dmg", "iso", "img", "sparseimage", "sparsebundle",
                                      "js", "ts", "jsx", "tsx", "py", "json", "html", "css", "scss", "swift", "java", "c", "cpp", "h",
                                      "go", "rs", "rb", "php", "vue", "yaml", "yml", "sh", "bash", "zsh", "app", "AppImage", "o", "so"};
    // These are names that end up as other: a one-letter name, a dot with nothing before it, and a
    // dot with nothing after it.
    std::vector<std::string> names{"Makefile", "x", ".c", "a.", "archive.tar.gz"};
    for (const char* e : extensions)
        for (std::string name : {std::string("file.") + e, std::string("x.") + e}) {
            names.push_back(name);
            // Casting through uint8_t keeps toupper from receiving a negative char, which is
            // undefined behaviour.
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
            names.push_back(name);
        }
    for (int k = 0; k <= int(ResultKind::other); ++k) {
        const auto kind = ResultKind(k);
        const auto endings = FileKindClassifier::possibleEndings(kind);
        for (const std::string& name : names) {
            // Only names that classify puts in this kind are checked, so extra endings in the set
            // never fail the test.
            if (FileKindClassifier::classify(name, false) == kind) {
                EXPECT_TRUE(endings.test(FileKindClassifier::endingOf(name))) << name << " " << k;
            }
        }
    }
    const auto images = FileKindClassifier::possibleEndings(ResultKind::image);
    // The image filter must turn away these names of other kinds.
    for (const char* name : {"main.c", "main.o", "data.json", "notes.txt", "Makefile", "x"})
        EXPECT_FALSE(images.test(FileKindClassifier::endingOf(name))) << name;
}
