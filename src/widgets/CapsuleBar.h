#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace kestrova {

// A thin horizontal bar: a capsule track across the whole width and, from the left, a capsule
// filled to a fraction of it, never narrower than a minimum so that tiny shares stay visible.
class CapsuleBar : public QWidget {
    Q_OBJECT
public:
    // A bar of the given fixed height.
    explicit CapsuleBar(int height, QWidget* parent = nullptr);

    // The filled part, 0 to 1 of the width (clamped).
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The narrowest the filled part is drawn, in points.
    void setMinimumFill(double points);
    void setTrackColor(const QColor& color);
    void setFillColor(const QColor& color);
    QColor fillColor() const { return fill_; }

    // The width of the filled part at the current width.
    double fillWidth() const;

    // Draws a bar into `rect` as the widget does: the track, then the fill from the left,
    // `fraction` (0 to 1) of the width but at least `minimumFill`. Lets a list delegate draw the
    // same bar without a widget per row.
    static void paint(QPainter& painter, const QRectF& rect, double fraction, double minimumFill, const QColor& track,
                      const QColor& fill);
    // The width of the fill of a bar `width` wide.
    static double fillWidth(double width, double fraction, double minimumFill);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    double minimumFill_ = 0;
    QColor track_;
    QColor fill_;
};

}  // namespace kestrova
