#pragma once

#include <QString>

namespace kestrova {

// Names are data. Qt reads some characters of a button's or menu item's text as markup: "&"
// marks a keyboard mnemonic, and a tooltip that looks like HTML is drawn as HTML. These turn a
// name (or a path) into the text that shows it exactly as it is.
class VerbatimText {
public:
    // For QAbstractButton::setText, QAction::setText and QMenu::setTitle: every "&" doubled, so
    // "R&D" shows as "R&D" and binds no Alt key.
    static QString forButton(const QString& name);
    // For setToolTip: a text Qt would take for markup, or one too long for a line, escaped as
    // rich text, so markup in a name shows as typed and a long path wraps after each "/"
    // instead of running off the screen; any other text as it is.
    static QString forToolTip(const QString& text);
};

}  // namespace kestrova
