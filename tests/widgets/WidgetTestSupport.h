#pragma once

#include "core/scan/FileNode.h"
#include "state/AppState.h"
#include "support/Nodes.h"
#include "support/StateWaits.h"
#include "widgets/NodeContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace kestrova::test {

// How far apart two colours are in lightness (0 to 1), as the eye weighs the channels.
inline double lumaDistance(const QColor& a, const QColor& b) {
    auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    return std::abs(luma(a) - luma(b));
}

// Gives the application its palette back when it goes away, after a test that themes it.
struct PaletteRestorer {
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

// Lets queued layout requests and deferred deletions run.
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The shown (not hidden, not about to be deleted) descendant of that name.
template <typename T = QWidget>
T* shownChild(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (!w->isHidden()) return w;
    return nullptr;
}

}  // namespace kestrova::test
