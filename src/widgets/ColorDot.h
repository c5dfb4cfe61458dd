#pragma once

#include <QColor>
#include <QWidget>

namespace kestrova {

// A filled circle of one colour: legend entries and palette swatches.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    ColorDot(const QColor& color, int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

}  // namespace kestrova
