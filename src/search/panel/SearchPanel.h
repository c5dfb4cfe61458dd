#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <functional>

namespace kestrova {

class AppState;
class SearchOverlayRoot;

// The floating window of the whole-computer search: frameless, translucent, above other windows
// and kept out of the taskbar, holding one SearchOverlayRoot. Its transparent margin carries the
// card's shadow.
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

private:
    SearchOverlayRoot* root_;
};

}  // namespace kestrova
