#pragma once

#include <QColor>
#include <QWidget>

namespace kestrova {

// A plain rounded rectangle of one colour behind whatever is laid out in it: the badges, pills,
// stat boxes and process rows of the System monitor.
class FilledShape : public QWidget {
    Q_OBJECT
public:
    // A corner `radius` below 0 draws a capsule (half the shorter side).
    FilledShape(const QColor& fill, double radius, QWidget* parent = nullptr);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
};

}  // namespace kestrova
