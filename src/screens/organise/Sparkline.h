#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

namespace kestrova {

// A small multi-series line chart without axes: the scale's top follows the largest point
// shown but never falls below a floor, so quiet readings stay low on the chart.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    // `colors` must not be empty; series i is drawn in colour i modulo their count.
    Sparkline(std::vector<QColor> colors, int height, double minScaleFloor, bool showBaseline, QWidget* parent = nullptr);
    // The series to draw, each oldest point first.
    void setSeries(std::vector<std::vector<double>> series);
    const std::vector<std::vector<double>>& series() const { return series_; }
    // Paints the chart on this colour of its own, so that a new point redraws the chart alone
    // and not the card behind it. The card's colour, where the chart lies on a plain part of it.
    void setBackground(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::vector<double>> series_;
    std::vector<QColor> colors_;
    double minScaleFloor_;
    bool showBaseline_;
    QColor background_;
};

}  // namespace kestrova
