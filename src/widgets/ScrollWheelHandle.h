#pragma once

#include "widgets/MutableBox.h"

#include <functional>
#include <memory>

class QWheelEvent;

namespace kestrova {

// Turns the wheel into zoom for a canvas: the canvas forwards each wheel event, and while the
// pointer is over the visualisation (the shared box holds true) a vertical scroll beyond a small
// dead zone zooms in or out by one level. Every event beyond the threshold acts once, with no
// accumulation, and the event is never consumed, so scrolling still reaches the views around it.
class ScrollWheelHandle {
public:
    // `hoverBox` is read at every event; the actions are called on the GUI thread.
    ScrollWheelHandle(std::shared_ptr<MutableBox<bool>> hoverBox, std::function<void()> onZoomIn,
                      std::function<void()> onZoomOut);

    // Looks at one wheel event and leaves it unaccepted.
    void handle(QWheelEvent* event) const;

    // The vertical delta the thresholds apply to, in points (see the .cpp for the sign).
    static double verticalDelta(const QWheelEvent& event);

private:
    std::shared_ptr<MutableBox<bool>> hoverBox_;
    std::function<void()> onZoomIn_;
    std::function<void()> onZoomOut_;
};

}  // namespace kestrova
