#pragma once

#include <QWidget>

namespace kestrova {

// A plate painted behind its children: a rounded rectangle filled and outlined in shades of the
// text colour, so that it reads in both themes. The filter help, its cards and the footer sit on
// one.
class SearchPlate : public QWidget {
public:
    // `fill` and `stroke` are the opacities of the text colour; a stroke of 0 draws no outline.
    SearchPlate(double radius, double fill, double stroke, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_, fill_, stroke_;
};

}  // namespace kestrova
