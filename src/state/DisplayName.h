#pragma once

#include <QString>

#include <string_view>

namespace kestrova {

// How the screens show a name or a path. File names are bytes and may hold any character but
// "/" and NUL; a line feed, a tab or another control character in one would break it over two
// lines, cut it short or hide part of it. Every view draws names through here, so a name is one
// line with each such character shown as a visible mark: a line feed, a carriage return, NEL and
// a line or paragraph separator as "↵", a tab as "⇥", any other C0 control as its control picture
// ("␛" for an escape), DEL as "␡", any other C1 control as "�". Each character becomes exactly
// one, so positions found in the decoded name (search highlights) stay where they were. For
// display only: file work keeps the bytes.
class DisplayName {
public:
    // The file system's bytes decoded as file names are, with the breaks made visible.
    static QString of(std::string_view bytes);
    // A decoded text with the breaks made visible.
    static QString visible(QString text);
};

}  // namespace kestrova
