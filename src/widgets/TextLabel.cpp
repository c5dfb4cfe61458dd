#include "widgets/TextLabel.h"

#include "widgets/SystemColors.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace kestrova {

namespace {

// How far the lowest strokes ("_", the tails of g and y) reach below the font's descent: in some
// fonts at small sizes by a pixel, which a label whose height ends at the descent would cut off.
int inkBelowDescent(const QFont& font) {
    static QHash<QString, int> known;  // by the font's key; labels live on the GUI thread
    const QString key = font.key();
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QFontMetrics fm(font);
    int bottom = 0;
    for (const QChar c : QStringLiteral("_gjpqy")) bottom = std::max(bottom, fm.boundingRect(c).bottom());
    const int below = std::max(0, bottom + 1 - fm.descent());
    known.insert(key, below);
    return below;
}

}  // namespace

TextLabel::TextLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    setFont(font);
    setTextFormat(Qt::PlainText);
}

void TextLabel::setTone(Tone tone) {
    tone_ = tone;
    update();
}

void TextLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QColor TextLabel::textColor() const {
    if (color_.isValid()) return color_;
    switch (tone_) {
    case Tone::primary: return Typography::primary(palette());
    case Tone::secondary: return Typography::secondary(palette());
    case Tone::tertiary: return Typography::tertiary(palette());
    case Tone::failure: return SystemColors::red(palette());
    }
    return Typography::primary(palette());
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    if (mode != Qt::ElideNone) {
        // Gives way to its neighbours down to a few characters.
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
    update();
}

void TextLabel::setMaximumLines(int lines) {
    maxLines_ = std::max(0, lines);
    updateGeometry();
    update();
}

QStringList TextLabel::visibleLines(int width, bool* truncated) const {
    if (truncated) *truncated = false;
    const QFontMetrics fm(font());
    const QString content = text();
    if (elide_ != Qt::ElideNone) {
        const QString shown = fm.elidedText(content, elide_, width);
        if (truncated) *truncated = shown != content;
        return {shown};
    }
    if (!wordWrap()) return content.split(QLatin1Char('\n'));

    // Wrap by hand, so that a word too long for a line (a path) breaks where it must and the
    // last allowed line can end in an ellipsis.
    QStringList lines;
    const QStringList paragraphs = content.split(QLatin1Char('\n'));
    for (int pi = 0; pi < paragraphs.size(); ++pi) {
        const QString& paragraph = paragraphs[pi];
        const qsizetype before = lines.size();
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (int(lines.size()) == maxLines_ - 1) {
                // The last allowed line takes the rest of the text, elided.
                QString rest = paragraph.mid(line.textStart());
                for (int pj = pi + 1; pj < paragraphs.size(); ++pj) rest += QLatin1Char(' ') + paragraphs[pj];
                const QString shown = fm.elidedText(rest, Qt::ElideRight, width);
                if (truncated) *truncated = shown != rest;
                lines << shown;
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.size() == before) lines << QString();
    }
    return lines;
}

void TextLabel::setWrapWidth(int maxWidth) {
    wrapWidth_ = maxWidth;
    setWordWrap(true);
    applyWrapWidth();
}

void TextLabel::applyWrapWidth() {
    if (wrapWidth_ <= 0) return;
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    const int width = std::min(wrapWidth_, widest + 2 + m.left() + m.right());
    // Both fixed: layouts that centre an item give it its size hint, not its height for width.
    setFixedSize(width, heightForWidth(width));
}

void TextLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) applyWrapWidth();
}

bool TextLabel::isTruncated() const {
    bool truncated = false;
    if (elide_ != Qt::ElideNone || (wordWrap() && maxLines_ > 0)) visibleLines(contentsRect().width(), &truncated);
    return truncated;
}

QSize TextLabel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    if (wordWrap()) hint.setHeight(heightForWidth(hint.width()));
    else hint.rheight() += inkBelowDescent(font());
    return hint;
}

QSize TextLabel::minimumSizeHint() const {
    if (elide_ != Qt::ElideNone) {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height() + inkBelowDescent(font())};
    }
    QSize hint = QLabel::minimumSizeHint();
    if (wordWrap() && maxLines_ > 0) hint.setHeight(std::min(hint.height(), sizeHint().height()));
    else if (!wordWrap()) hint.rheight() += inkBelowDescent(font());
    return hint;
}

int TextLabel::heightForWidth(int width) const {
    if (!wordWrap()) return QLabel::heightForWidth(width);
    // Exactly the lines that are drawn at this width, and the strokes below the last one.
    const QMargins m = contentsMargins();
    const auto lines = visibleLines(width - m.left() - m.right()).size();
    return int(lines) * QFontMetrics(font()).lineSpacing() + inkBelowDescent(font()) + m.top() + m.bottom();
}

bool TextLabel::event(QEvent* event) {
    // A cut text shows in full on hover, unless the owner gave the label a tooltip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isTruncated()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), VerbatimText::forToolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColor());
    const QRect r = contentsRect();
    const bool custom = elide_ != Qt::ElideNone || wordWrap();
    // The room kept under the last line for its lowest strokes stays out of the alignment.
    const int below = inkBelowDescent(font());
    if (!custom) {
        int flags = int(alignment()) | Qt::TextDontClip;
        if (wordWrap()) flags |= Qt::TextWordWrap;
        p.drawText(r.adjusted(0, 0, 0, -below), flags, text());
        return;
    }
    const QFontMetrics fm(font());
    const QStringList lines = visibleLines(r.width());
    const int total = int(lines.size()) * fm.lineSpacing() + below;
    int y = r.top();
    if (alignment() & Qt::AlignVCenter) y = r.top() + (r.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom) y = r.bottom() - total;
    const int hAlign = int(alignment() & Qt::AlignHorizontal_Mask);
    for (const QString& line : lines) {
        // Lines are already cut to the width; the low strokes of some glyphs ("_" in small
        // sizes) reach below the line box and would be clipped away by it.
        p.drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), hAlign | Qt::AlignVCenter | Qt::TextDontClip, line);
        y += fm.lineSpacing();
    }
}

}  // namespace kestrova
