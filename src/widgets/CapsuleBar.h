#pragma once

#include <QColor>
#include <QWidget>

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
