#pragma once

#include <QString>

class QPainter;
class QPalette;
class QRect;

namespace kestrova {

// The name of a row of the folders outline or the list, and the note that may follow it (why a
// mount was not scanned) in a smaller, fainter font.
class RowNameText {
public:
    // Draws `name` in the painter's font and pen, left in `room`, and `note` after it. The name
    // is whole wherever it fits; with a note it keeps at least half the room, and the note takes
    // the rest; each is cut short only where its room is too small.
    static void draw(QPainter* painter, const QRect& room, const QString& name, const QString& note, const QPalette& palette);
};

}  // namespace kestrova
