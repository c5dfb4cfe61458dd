#pragma once

#include <QWidget>

namespace kestrova {

// One centred line in place of a screen or a view that this build does not offer yet.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit UnavailableView(const QString& text, QWidget* parent = nullptr);
};

}  // namespace kestrova
