#pragma once

#include <QColor>
#include <QPalette>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>

namespace kestrova {

class AppState;
class SearchOverlayRoot;

// The floating window of the whole-computer search: frameless, translucent, above other windows
// and kept out of the taskbar, holding one SearchOverlayRoot. Its transparent margin carries the
// card's shadow where the desktop composites; elsewhere the window is cut to the card.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    // The window's size: the card and the shadow margin around it.
    static QSize windowSize();

    // `palette` and `accent` are those of the moment the panel opens; later changes show in the
    // next panel.
    SearchPanel(AppState& app, const QString& query, std::function<void()> close, const QPalette& palette, const QColor& accent,
                QWidget* parent = nullptr);

    SearchOverlayRoot* root() const { return root_; }

    // The card's rounded shape in window coordinates: all the window shows without compositing.
    static QRegion cardRegion();
    // Shows the shadow margin when the desktop composites, else cuts the window to the card. The
    // panel decides this itself when it is built.
    void setComposited(bool composited);

private:
    // The card's corner radius, as the card draws it.
    static constexpr double kCornerRadius = 14;

    SearchOverlayRoot* root_;
};

}  // namespace kestrova
