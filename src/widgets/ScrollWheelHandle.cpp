#include "widgets/ScrollWheelHandle.h"

#include <QWheelEvent>

namespace kestrova {

namespace {
// Deltas from -2 to 2 points, inclusive, are jitter of a resting finger or a loose wheel.
constexpr double kDeadZone = 2.0;
}  // namespace

ScrollWheelHandle::ScrollWheelHandle(std::shared_ptr<MutableBox<bool>> hoverBox, std::function<void()> onZoomIn,
                                     std::function<void()> onZoomOut)
    : hoverBox_(std::move(hoverBox)), onZoomIn_(std::move(onZoomIn)), onZoomOut_(std::move(onZoomOut)) {}

// Sign: Qt reports a positive y when the wheel turns away from the user (or two fingers move up
// on a touchpad, before the desktop's natural-scrolling setting is applied), and a negative y when
// it turns towards the user. Turning the wheel towards oneself zooms in, so a negative delta zooms
// in and a positive one zooms out; the value is used as Qt reports it, with no flip. Precise
// devices report pixels; a plain wheel reports only eighths of a degree, which become degrees
// (one notch is 15), so one notch always clears the dead zone.
double ScrollWheelHandle::verticalDelta(const QWheelEvent& event) {
    const int pixels = event.pixelDelta().y();
    if (pixels != 0) return pixels;
    return event.angleDelta().y() / 8.0;
}

void ScrollWheelHandle::handle(QWheelEvent* event) const {
    if (!event) return;
    // Never consumed: whatever lies under the pointer still scrolls.
    event->ignore();
    if (!hoverBox_ || !hoverBox_->value) return;
    const double delta = verticalDelta(*event);
    if (delta < -kDeadZone) {
        if (onZoomIn_) onZoomIn_();
    } else if (delta > kDeadZone) {
        if (onZoomOut_) onZoomOut_();
    }
}

}  // namespace kestrova
