/*
 * Shared helpers for the screen tests. Host gives a view a shown, active top-level window so that
 * key shortcuts reach it. labelText reads a named label's text without crashing when the label is
 * absent.
 */
#pragma once

// What the tests of the screens around the scan (welcome, prompt, progress, footer, banner,
// settings) share.

#include "core/scan/ByteFormatter.h"
#include "shell/FlashBanner.h"
#include "shell/FooterView.h"
#include "shell/NoScanPromptView.h"
#include "shell/ScanProgressView.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/WelcomeView.h"
#include "visualisations/BreadcrumbBar.h"
#include "widgets/HoverTooltip.h"
#include "widgets/InspectorView.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrova::test {

// A shown, active top-level window holding one view, so that shortcuts reach it.
class Host {
public:
    explicit Host(QSize size = {900, 640}) {
        window.resize(size);
        // A layout constructed with &window as its parent installs itself on the window, which
        // owns it.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    template <typename View>
    View* place(View* view) {
        // addWidget reparents the view to the window, so a view passed in with new is deleted
        // along with the Host.
        window.layout()->addWidget(view);
        window.show();
        QApplication::setActiveWindow(&window);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // that return void.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return view;
    }
    QWidget window;
};

inline QString labelText(const QWidget* view, const char* name) {
    auto* label = view->findChild<QLabel*>(name);
    // An absent label yields a placeholder that names it, so the comparison fails with a readable
    // value instead of dereferencing null.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

}  // namespace kestrova::test
