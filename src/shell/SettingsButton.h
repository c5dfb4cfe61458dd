#pragma once

#include <QToolButton>

namespace kestrova {

class AppState;

// The toolbar's gear: opens Settings, or closes it while it shows. Its tooltip and accessible
// name say which ("Settings" or "Close Settings").
class SettingsButton : public QToolButton {
    Q_OBJECT
public:
    explicit SettingsButton(AppState& app, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshIcon();

    AppState& app_;
};

}  // namespace kestrova
