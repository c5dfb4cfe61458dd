#pragma once

#include "screens/organise/MemorySegments.h"

#include <QWidget>

namespace kestrova {

// The memory bar: app, kernel, cached and free memory as four capsules side by side, 2 points
// apart, together as wide as the bar.
class MemoryBar : public QWidget {
    Q_OBJECT
public:
    explicit MemoryBar(QWidget* parent = nullptr);
    void setSegments(const MemorySegments& segments);
    // The gap between two segments, in points.
    static constexpr double kSpacing = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MemorySegments segments_;
};

}  // namespace kestrova
