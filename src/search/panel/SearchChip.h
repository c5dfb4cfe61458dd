#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace kestrova {

// One chip of the search panel, drawn in its colour:
// - removable: a filter the query holds, on a faint capsule, with a trailing ✕; a click removes it;
// - plain: the same capsule without ✕ that reacts to nothing;
// - filter: a filter word of the help cards, filled in full with a check mark while the query
//   applies it, else faint, a little deeper while the pointer is over it;
// - example: a whole example query after an arrow, on a faint neutral plate.
class SearchChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { removable, plain, filter, example };

    SearchChip(const QString& text, const QColor& color, Style style, QWidget* parent = nullptr);

    Style style() const { return style_; }
    QColor color() const { return color_; }
    // Whether the query applies this filter word (filter chips only).
    bool isApplied() const { return applied_; }
    void setApplied(bool applied);
    // Whether the pointer is over this chip as the panel keeps it (filter chips only).
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // The colour the chip's plate is filled with now.
    QColor fillColor() const;
    // The colour of its text now.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The pointer entered (true) or left (false) the chip.
    void hoverChanged(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont textFont() const;
    QMargins padding() const;
    int iconWidth() const;
    void refreshToolTip();

    QColor color_;
    Style style_;
    bool applied_ = false;
    bool hovered_ = false;
};

}  // namespace kestrova
