#include "visualisations/RowNameText.h"

#include "widgets/Typography.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrova {

void RowNameText::draw(QPainter* painter, const QRect& room, const QString& name, const QString& note, const QPalette& palette) {
    const QFontMetrics metrics(painter->font());
    const QString shown = metrics.elidedText(name, Qt::ElideRight, note.isEmpty() ? room.width() : room.width() / 2);
    painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (note.isEmpty()) return;
    // Placed after the name as drawn, measured unrounded: a width rounded down from the name's
    // own would cut a name that fits.
    const int nameWidth = int(std::ceil(QFontMetricsF(painter->font()).horizontalAdvance(shown)));
    const QRect noteRect(room.left() + nameWidth + 8, room.top(), std::max(0, room.width() - nameWidth - 8), room.height());
    const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
    painter->save();
    painter->setFont(caption);
    painter->setPen(Typography::tertiary(palette));
    painter->drawText(noteRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(caption).elidedText(note, Qt::ElideRight, noteRect.width()));
    painter->restore();
}

}  // namespace kestrova
