#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Lets GoogleTest show a QString as its text instead of its UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join("|").toStdString() << ']'; }
