#pragma once

#include <QTimer>
#include <QWidget>

namespace kestrova {

// An indeterminate activity indicator: twelve spokes, the brightest one going round while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    // A square spinner `size` points wide.
    explicit Spinner(int size, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kSpokes = 12;
    int size_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace kestrova
