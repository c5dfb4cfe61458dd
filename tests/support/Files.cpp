/*
 * Test helpers for files and processes: checking a path without following links, reading whole
 * files, measuring allocated bytes, building a JPEG in memory and tagging it with an EXIF
 * orientation, and making a process number that no longer runs.
 */
#include "support/Files.h"

#include <QBuffer>
#include <QImage>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty result rather than an error.
    out << in.rdbuf();
    return out.str();
}

int64_t allocated(const std::string& path) {
    struct stat st {};
    const bool found = ::lstat(path.c_str(), &st) == 0;
    EXPECT_TRUE(found) << path;
    // st_blocks counts 512-byte units, so 8 blocks give 4096 bytes, which can differ from the
    // file's length.
    return found ? int64_t(st.st_blocks) * 512 : -1;
}

QByteArray portraitJpeg() {
    QImage stored(30, 40, QImage::Format_RGB32);
    stored.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    const bool written = buffer.open(QIODevice::WriteOnly) && stored.save(&buffer, "JPEG");
    // A failed encode is recorded as a test failure, but whatever bytes were written are still
    // returned.
    EXPECT_TRUE(written) << "no JPEG writer";
    return jpeg;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // APP1: "Exif", then a big-endian TIFF header and one IFD holding the orientation (a SHORT).
    QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray::fromHex("4d4d002a00000008") + QByteArray::fromHex("0001") +
                      QByteArray::fromHex("011200030000000100") + char(orientation) + QByteArray(2, '\0') +
                      QByteArray(4, '\0');
    // The length field counts its own two bytes, hence the extra 2.
    const int length = int(exif.size()) + 2;
    const QByteArray segment = QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff) + exif;
    // The segment goes right after the first two bytes, the JPEG start marker, ahead of every
    // other segment.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

pid_t goneProcess() {
    const pid_t child = ::fork();
    // The child exits at once; reaping it below frees its number, so the number names no running
    // process until it is reused.
    if (child == 0) ::_exit(0);
    EXPECT_GT(child, 0);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return child;
}

}  // namespace kestrova::test
