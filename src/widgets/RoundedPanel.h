#pragma once

#include <QWidget>

namespace kestrova {

// A faint rounded plate with a hairline edge, tinted from the text colour so it works in both
// themes: the surface of cards and inset lists.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    // `fillAlpha` and `edgeAlpha` are opacities of the text colour.
    RoundedPanel(double radius, double fillAlpha, double edgeAlpha, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    double fillAlpha_;
    double edgeAlpha_;
};

}  // namespace kestrova
