#pragma once

#include <QWidget>

namespace kestrova {

class AppState;

// The window's backdrop: the palette's shell tint at 30 % in the top-left corner fading to
// nothing at the bottom-right, behind everything else and never in the way of clicks.
class WindowBackground : public QWidget {
    Q_OBJECT
public:
    explicit WindowBackground(AppState& app, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& app_;
};

}  // namespace kestrova
