#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>

class QPainter;

namespace kestrova {

// The product's logo, drawn in code: a rounded tile with the purple-to-teal gradient carrying a
// white disk with two rings, a purple wedge and a dark hub. As a widget it draws the mark centred
// in the largest square it is given; image() renders it for window and tray icons.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(QWidget* parent = nullptr);

    // The brand purple, the first stop of every purple-to-teal gradient of the interface.
    static QColor topColor();
    // The brand teal, the second stop.
    static QColor bottomColor();

    // The mark rendered at size × size pixels (whatever the screen's scale); a null image for a
    // size below 1.
    static QImage image(int size = 1024);
    // The mark at the sizes desktops ask window and tray icons for.
    static QIcon icon();
    // Draws the mark into the rectangle: the tile fills it, the disk sits in its centred square.
    static void paint(QPainter& painter, const QRectF& rect);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrova
