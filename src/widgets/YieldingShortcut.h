#pragma once

#include <QKeySequence>
#include <QShortcut>

namespace kestrova {

// A one-key shortcut that acts anywhere in its owner's window while the owner is shown, so it
// does not depend on where the keyboard focus happens to be. It gives the key up to a focused
// control that needs it: a text field keeps every key, and a focused button or combo box keeps
// Space, which presses or opens it.
class YieldingShortcut : public QShortcut {
    Q_OBJECT
public:
    YieldingShortcut(const QKeySequence& key, QWidget* owner);
    ~YieldingShortcut() override;

    // True when the focused widget takes the key itself rather than leave it to the shortcut.
    static bool yieldsTo(const QWidget* focus, int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kestrova
