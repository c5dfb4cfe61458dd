#include "widgets/ElidedLabel.h"

#include "widgets/VerbatimText.h"
#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace kestrova {

namespace {

// The text broken into lines that fit `width`, breaking between words where it can and inside
// a word where it must.
QStringList wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

// `count` characters of the text kept around an ellipsis in the middle, never splitting a
// surrogate pair.
QString middleCut(const QString& text, int count) {
    int head = count - count / 2;
    int tail = count / 2;
    if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QStringList ElidedLabel::fitLines(const QString& text, const QFont& font, double width, int maxLines,
                                  Qt::TextElideMode mode) {
    maxLines = std::max(1, maxLines);
    width = std::max(1.0, width);
    QStringList lines = wrap(text, font, width);
    if (lines.size() <= maxLines) return lines;

    if (mode == Qt::ElideMiddle) {
        // The longest cut that still fits: fitting only shrinks as fewer characters are kept.
        int lo = 0;
        int hi = int(text.size());
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (wrap(middleCut(text, mid), font, width).size() <= maxLines) lo = mid;
            else hi = mid - 1;
        }
        return wrap(middleCut(text, lo), font, width);
    }

    // Keep the first lines as wrapped; the last one takes the rest of the text, cut at the end.
    const QFontMetricsF metrics(font);
    QStringList kept = lines.mid(0, maxLines - 1);
    qsizetype used = 0;
    for (const QString& line : kept) used += line.size();
    kept << metrics.elidedText(text.mid(used), Qt::ElideRight, width);
    return kept;
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    relayout();
}

void ElidedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    relayout();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    relayout();
}

void ElidedLabel::relayout() {
    // Line breaks inside a name would add lines of their own; they show as spaces.
    QString flat = full_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const int available = contentsRect().width();
    // Before the first layout there is no width yet: show the text on one line until there is.
    const QStringList lines = available > 0 ? fitLines(flat, font(), available - 1, maxLines_, mode_)
                                            : QStringList{flat};
    const QString shown = lines.join(QLatin1Char('\n'));
    elided_ = lines.join(QString()) != flat;
    setToolTip(elided_ ? VerbatimText::forToolTip(full_) : QString());
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::sizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(full_) + 2, 240), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

}  // namespace kestrova
