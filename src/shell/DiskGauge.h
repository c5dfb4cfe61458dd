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

    // The used share, 0 to 100, for the arc, and the whole percentage the centre shows (the
    // volume's figures rounded as df rounds them, so that both say the same).
    void setUsedPercent(double percent, int wholePercent);
    double usedPercent() const { return percent_; }
    int wholePercent() const { return wholePercent_; }

    // The centre text: the whole percentage with a percent sign, within 0 to 100.
    static QString percentText(int wholePercent);
    // Green below 70, orange from 70, red from 85.
    static QColor arcColor(double percent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double percent_ = 0;
    int wholePercent_ = 0;
};

}  // namespace kestrova
