#pragma once

#include <QWidget>

namespace kestrova {

// The card every visualisation shows while its layout runs: a busy indicator and "Computing
// layout…" on a rounded, translucent plate, centred over its parent and kept centred as the
// parent resizes. It lets clicks through to the view below.
class ComputingLayoutCard : public QWidget {
    Q_OBJECT
public:
    explicit ComputingLayoutCard(QWidget* parent);

    // Shows the card centred and on top, or hides it.
    void setComputing(bool computing);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centre();
};

}  // namespace kestrova
