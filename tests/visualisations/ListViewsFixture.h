#pragma once

// A scanned fixture for the tests of the list views (folders outline, list, top sizes, age map)
// and the helpers they share.

#include "shell/Appearance.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "support/TempDir.h"
#include "visualisations/AgeBarChart.h"
#include "visualisations/AgeMapView.h"
#include "visualisations/ComputingLayoutCard.h"
#include "visualisations/FolderRow.h"
#include "visualisations/FoldersView.h"
#include "visualisations/ListView.h"
#include "visualisations/MediumDateFormat.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"
#include "visualisations/TopSizesView.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/VisualizerHostView.h"
#include "visualisations/layout/TestTree.h"
#include "widgets/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace kestrova::test {

// The menu's action of that name.
inline QAction* action(QMenu& menu, const char* name) {
    for (QAction* a : menu.actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

inline QStringList texts(QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// A scan of the folder that holds the private home folder: home itself (protected, and so is the
// scanned folder), a folder of movies, a code folder and a loose file.
class ListViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& top = home.root();
        top.writeFile("home/notes.txt", std::string(1000, 'n'));
        top.writeFile("Movies/clip.mp4", std::string(400000, 'v'));
        top.writeFile("Movies/old/trailer.mov", std::string(200000, 'v'));
        top.writeFile("Code/main.cpp", std::string(120000, 'c'));
        top.writeFile("readme.md", std::string(90000, 't'));
        state = std::make_unique<AppState>();
        state->setSizeMode(SizeMode::logical);
        state->startScan(top.path());
        ASSERT_NO_FATAL_FAILURE(waitForScanEnd());
        ASSERT_TRUE(state->hasScan());
        root = state->rootNode();
        movies = child(root, "Movies");
        code = child(root, "Code");
        ASSERT_TRUE(movies && code && child(root, "home"));
    }

    // Until the running scan has been applied.
    void waitForScanEnd() { waitForScan(*state); }

    // Shows a view and waits for `applied`.
    template <typename View, typename Signal>
    std::unique_ptr<View> shown(Signal applied) {
        auto view = std::make_unique<View>(*state);
        QSignalSpy spy(view.get(), applied);
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(30000));
        return view;
    }

    template <typename View, typename Signal>
    static void waitFor(View* view, Signal applied) {
        QSignalSpy spy(view, applied);
        EXPECT_TRUE(spy.wait(30000));
    }

    ScopedHome home;
    std::unique_ptr<AppState> state;
    FileNode* root = nullptr;
    FileNode* movies = nullptr;
    FileNode* code = nullptr;
};

}  // namespace kestrova::test
