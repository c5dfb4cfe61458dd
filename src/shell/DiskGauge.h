#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kestrova {

// The sidebar's ring gauge of the home volume: a faint track, an arc of the used share starting
// at twelve o'clock, and the share as a whole percentage in the middle.
class DiskGauge : public QWidget {
    Q_OBJECT
public:
    explicit DiskGauge(QWidget* parent = nullptr);

    // The used share, 0 to 100.
    void setUsedPercent(double percent);
    double usedPercent() const { return percent_; }

    // The centre text: the share cut to a whole number, with a percent sign (42.7 reads "42%").
    static QString percentText(double percent);
    // Green below 70, orange from 70, red from 85.
    static QColor arcColor(double percent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double percent_ = 0;
};

}  // namespace kestrova
