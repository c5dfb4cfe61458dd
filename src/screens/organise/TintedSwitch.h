#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kestrova {

// An on/off switch: a capsule whose knob slides to the right and whose track takes the tint
// while it is on. Space or a click flips it.
class TintedSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TintedSwitch(const QColor& tint, QWidget* parent = nullptr);

    // The track's colour while on.
    QColor tint() const { return tint_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

}  // namespace kestrova
