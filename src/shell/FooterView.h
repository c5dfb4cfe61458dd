#pragma once

#include <QWidget>

namespace kestrova {

class AppState;
class SegmentedControl;

// The bar under the Analysis section: the size-basis picker and a hint on using the
// visualisations.
class FooterView : public QWidget {
    Q_OBJECT
public:
    explicit FooterView(AppState& app, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& app_;
    SegmentedControl* picker_ = nullptr;
};

}  // namespace kestrova
