// The question before a move: a list of paths is shown in full in a dialog that can be resized.
#include "widgets/TrashConfirmation.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestrova;

// ask() runs a modal dialog. The zero-delay timer fires inside its event loop, finds the visible
// dialog among the top-level widgets, checks it and cancels it, so ask() returns.
TEST(TrashConfirmation, DetailsAreShownInAResizableDialog) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
        ASSERT_NE(dialog, nullptr);
        looked = true;
        // Whatever is asked, the answer is Cancel.
        struct Cancel {
            // Rejects the dialog however the lambda ends, including a failed ASSERT after this
            // line, so ask() never waits for an answer.
            QDialog* dialog;
            ~Cancel() { dialog->reject(); }
        } cancel {dialog};
        auto* details = dialog->findChild<QPlainTextEdit*>("details");
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(details->isVisible());  // not folded away
        EXPECT_EQ(details->toPlainText(), QStringLiteral("/home/u/Apps/Notes.AppImage\n/home/u/.cache/Notes  (Caches)"));
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        EXPECT_GE(dialog->width(), 600);
        // Growing by 200 by 150 must take effect exactly, so no maximum size holds the dialog
        // back.
        const QSize larger = dialog->size() + QSize(200, 150);
        dialog->resize(larger);
        EXPECT_EQ(dialog->size(), larger);
    });
    EXPECT_FALSE(TrashConfirmation::ask(&parent, QStringLiteral("Uninstall"), QStringLiteral("Move 1 app?"),
                                        QStringLiteral("2 KB will be recoverable."),
                                        QStringLiteral("/home/u/Apps/Notes.AppImage\n/home/u/.cache/Notes  (Caches)")));
    // Proves that the timer ran and that the checks above took place.
    EXPECT_TRUE(looked);
}
