#pragma once

#include <QWidget>

namespace kestrova {

// The product name as the toolbar, welcome screen and settings show it: heavy weight, the
// leading part in the primary text colour and the trailing part filled with the brand gradient.
class BrandWordmark : public QWidget {
    Q_OBJECT
public:
    // pointSize: the size of both runs (16 in the toolbar, 36 on the welcome screen).
    explicit BrandWordmark(double pointSize, QWidget* parent = nullptr);

    // The leading run, drawn in the primary colour.
    static QString leadingRun();
    // The trailing run, drawn with the gradient.
    static QString trailingRun();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double pointSize_;
};

}  // namespace kestrova
