#include "widgets/TrashConfirmation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace kestrova {

bool TrashConfirmation::ask(QWidget* parent, const QString& windowTitle, const QString& title, const QString& message,
                            const QString& details) {
    QMessageBox box(parent ? parent->window() : nullptr);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(windowTitle);
    // The texts name files: shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box.setDetailedText(details);
    QPushButton* move = box.addButton(QCoreApplication::translate("TrashConfirmation", "Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == move;
}

}  // namespace kestrova
