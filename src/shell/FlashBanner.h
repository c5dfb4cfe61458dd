#pragma once

#include <QAbstractButton>

#include <functional>

namespace kestrova {

class SymbolView;
class TextLabel;

// The transient message capsule at the top of the window: a green check (a red warning mark for a
// failure), the message (at most two lines; a failure's as many as it needs) and a cross. Its
// lines wrap within its maximum width. A click anywhere on it dismisses it; it keeps no state or
// timer.
class FlashBanner : public QAbstractButton {
    Q_OBJECT
public:
    FlashBanner(const QString& text, std::function<void()> dismiss, QWidget* parent = nullptr);

    // Replaces the message in place (a newer banner message); the banner resizes to fit.
    void setText(const QString& text);
    // Shows the failure mark instead of the success check, and the whole text.
    void setFailure(bool failure);
    bool isFailure() const { return failure_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitContent();
    void layoutContent();
    int textWidth() const;

    std::function<void()> dismiss_;
    SymbolView* check_ = nullptr;
    bool failure_ = false;
    TextLabel* text_ = nullptr;
    SymbolView* cross_ = nullptr;
};

}  // namespace kestrova
