#pragma once

#include "core/scan/FileNode.h"
#include "state/AppState.h"

#include <QColor>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace kestrova::test {

// Waits (on the state's signals) until the running scan has been applied.
inline void waitForScan(AppState& state) {
    while (state.isScanning()) {
        QSignalSpy spy(&state, &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000)) << "scan did not finish";
    }
}

// The child of a folder by name.
inline FileNode* childNamed(FileNode* folder, std::string_view name) {
    if (!folder) return nullptr;
    for (FileNode* c : folder->children())
        if (c->name() == name) return c;
    return nullptr;
}

// How far apart two colours are in lightness (0 to 1), as the eye weighs the channels.
inline double lumaDistance(const QColor& a, const QColor& b) {
    auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    return std::abs(luma(a) - luma(b));
}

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
