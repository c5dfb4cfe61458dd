#pragma once

#include <QWidget>

namespace kestrova {

class AppState;

// The toolbar's group of header controls; today it holds the settings gear.
class HeaderActions : public QWidget {
    Q_OBJECT
public:
    explicit HeaderActions(AppState& app, QWidget* parent = nullptr);
};

}  // namespace kestrova
