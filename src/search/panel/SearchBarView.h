#pragma once

#include <QWidget>

class QLineEdit;

namespace kestrova {

class GlobalSearch;

// The small search field of the main window's toolbar. It searches nothing itself: focus the
// user gives it (a click, Tab, a shortcut), Return or any edit hands its text to the floating
// panel and empties it. Focus that merely comes back to it, as when the panel closes and the
// main window is active again, hands nothing over and is given up.
class SearchBarView : public QWidget {
    Q_OBJECT
public:
    explicit SearchBarView(GlobalSearch& search, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Gives the text to the panel and empties the field.
    void handoffToOverlay();

    GlobalSearch& search_;
    QLineEdit* field_;
};

}  // namespace kestrova
