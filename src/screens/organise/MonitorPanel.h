#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kestrova {

// One card of the System monitor: its content 14 points in from every edge on a rounded plate
// with a hairline outline. The margins keep everything inside the plate's rounded corners.
class MonitorPanel : public QWidget {
    Q_OBJECT
public:
    explicit MonitorPanel(QWidget* parent = nullptr);
    // The column the card's content goes into.
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

}  // namespace kestrova
