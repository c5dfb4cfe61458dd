#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace kestrova {

// A plain rounded rectangle of one colour behind whatever is laid out in it: the badges, pills,
// stat boxes and process rows of the System monitor.
class FilledShape : public QWidget {
    Q_OBJECT
public:
    // A corner `radius` below 0 draws a capsule (half the shorter side).
    FilledShape(const QColor& fill, double radius, QWidget* parent = nullptr);
    QColor fill() const { return fill_; }

    // Paints the part `dirty` of a rounded rectangle `bounds` (corner `radius`; outlined one
    // point wide when `outline` is valid). A part clear of the corners and the outline, as the
    // text or chart in it that changed usually is, is a plain fill rather than a drawn shape.
    static void paint(QPainter& painter, const QRect& bounds, const QRect& dirty, double radius, const QColor& fill,
                      const QColor& outline = QColor());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
};

}  // namespace kestrova
