#include "widgets/YieldingShortcut.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kestrova {

YieldingShortcut::YieldingShortcut(const QKeySequence& key, QWidget* owner) : QShortcut(key, owner) {
    setContext(Qt::WindowShortcut);
    setAutoRepeat(false);
    // Qt asks the focused widget first whether it wants the key (a shortcut override); most
    // buttons never claim Space that way, so the claim is made for them here.
    qApp->installEventFilter(this);
}

YieldingShortcut::~YieldingShortcut() {
    if (qApp) qApp->removeEventFilter(this);
}

bool YieldingShortcut::yieldsTo(const QWidget* focus, int key) {
    if (!focus) return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)) return true;
    if (auto* edit = qobject_cast<const QTextEdit*>(focus); edit && !edit->isReadOnly()) return true;
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(focus); edit && !edit->isReadOnly()) return true;
    if (key == Qt::Key_Space)
        return qobject_cast<const QAbstractButton*>(focus) || qobject_cast<const QComboBox*>(focus);
    return false;
}

bool YieldingShortcut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !isEnabled() || !watched->isWidgetType()) return false;
    // Asked of the focused widget first and then of its parents; only the focus itself counts.
    auto* focus = static_cast<QWidget*>(watched);
    auto* owner = qobject_cast<QWidget*>(parent());
    if (focus != QApplication::focusWidget() || !owner || focus->window() != owner->window()) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (QKeySequence(keyEvent->keyCombination()) != key()) return false;
    if (!yieldsTo(focus, keyEvent->key())) return false;
    keyEvent->accept();  // the key goes to the focused widget as a key press
    return true;
}

}  // namespace kestrova
