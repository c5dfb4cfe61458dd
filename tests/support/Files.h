#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kestrova::test {

// Whether anything (a link too, even a dangling one) stands at the path.
bool exists(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string readAll(const std::string& path);

// The bytes a file takes on disk, which is what moving it frees; -1 (and a test failure) when
// it cannot be looked at.
int64_t allocated(const std::string& path);

// The number of a process that has ended (a child made and reaped for it), as a writer killed
// before its end leaves in the names of its temporary files.
pid_t goneProcess();

// A small JPEG photo stored upright: 30 wide, 40 high, of one colour (dark cyan).
QByteArray portraitJpeg();

// A JPEG's bytes with an EXIF block after its start that tags it with `orientation` (6: shown
// turned a quarter clockwise from how it is stored).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

}  // namespace kestrova::test
