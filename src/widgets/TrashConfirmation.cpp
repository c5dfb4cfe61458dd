/*
 * Asks the user to confirm a move to the Trash and returns whether they agreed. ask picks one of
 * two windows. Without details it uses a window-modal QMessageBox. With details it uses a
 * resizable dialog that shows the paths in a read-only list. Both show every text as plain text,
 * and both use Cancel as the default answer. Only the "Move to Trash" button yields true.
 */
#include "widgets/TrashConfirmation.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrova {

namespace {

// Uses one translation context so both windows share a single translated label.
QString moveText() {
    return QCoreApplication::translate("TrashConfirmation", "Move to Trash");
}

// The question with its list of paths: a dialog of its own, since a message box keeps a fixed
// size and folds the list into a few lines. It opens wide enough for a path, and grows with
// the window edge or its size grip.
bool askWithDetails(QWidget* parent, const QString& windowTitle, const QString& title, const QString& message,
                    const QString& details) {
    // The dialog is parented to the top-level window rather than to the widget, so window modality
    // blocks that whole window.
    QDialog dialog(parent ? parent->window() : nullptr);
    dialog.setObjectName(QStringLiteral("trashConfirmation"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(windowTitle);
    dialog.setSizeGripEnabled(true);

    auto* column = new QVBoxLayout(&dialog);
    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    auto* icon = new QLabel(&dialog);
    // The icon size comes from the style, so the icon matches what a message box would draw.
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &dialog).pixmap(iconSize, iconSize));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    // The texts name files: shown as typed, never read as markup.
    auto* heading = new QLabel(title, &dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("title"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    auto* informative = new QLabel(message, &dialog);
    informative->setTextFormat(Qt::PlainText);
    informative->setObjectName(QStringLiteral("message"));
    informative->setWordWrap(true);
    texts->addWidget(informative);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* list = new QPlainTextEdit(details, &dialog);
    list->setObjectName(QStringLiteral("details"));
    list->setReadOnly(true);
    // Each path stays on its own line and scrolls sideways instead of folding.
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setMinimumHeight(120);
    column->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* move = buttons->addButton(moveText(), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Move is kept from taking Return, and Cancel is both the default and focused, so Return or
    // Escape cancels.
    move->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(move, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    column->addWidget(buttons);

    // This is only the opening size; the size grip and the window edges can enlarge it afterwards.
    dialog.resize(640, 440);
    // Only the Move button calls accept; Cancel, Escape and closing the window all reject.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

bool TrashConfirmation::ask(QWidget* parent, const QString& windowTitle, const QString& title, const QString& message,
                            const QString& details) {
    // A non-empty details string takes the resizable dialog; an empty one uses the fixed message
    // box below.
    if (!details.isEmpty()) return askWithDetails(parent, windowTitle, title, message, details);
    QMessageBox box(parent ? parent->window() : nullptr);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(windowTitle);
    // The texts name files: shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    // The informative text sits in its own label, which is found by that object name and set to
    // plain text too. If no child has that name, this step is skipped.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* move = box.addButton(moveText(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel answers both Return and Escape.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Any outcome other than pressing Move, including a closed window, compares unequal and gives
    // false.
    return box.clickedButton() == move;
}

}  // namespace kestrova
