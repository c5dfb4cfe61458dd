#pragma once

#include <QString>

class QWidget;

namespace kestrova {

// The window-modal question asked before anything is moved to the Trash.
class TrashConfirmation {
public:
    // Asks over `parent`'s window; true only when the user chose "Move to Trash". Cancel is the
    // default and the Escape answer, so Return never destroys by accident. `details`, when given,
    // (a list of paths) are shown below the message in a box that grows with the dialog.
    static bool ask(QWidget* parent, const QString& windowTitle, const QString& title, const QString& message,
                    const QString& details = QString());
};

}  // namespace kestrova
