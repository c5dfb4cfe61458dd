#include "screens/cleanup/StagedItemsModel.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/NodeListModel.h"
#include "visualisations/VisualizerHostView.h"
#include "widgets/ElidedLabel.h"
#include "widgets/HoverTooltip.h"
#include "widgets/InspectorView.h"
#include "widgets/Typography.h"
#include "widgets/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Whether the views' font, with the fallbacks Qt finds on this system, has a glyph for every
// character of the text: a missing one is drawn as an empty box.
bool drawn(const QString& text) {
    QTextLayout layout(text, Typography::font(Typography::Style::body));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return !layout.glyphRuns().isEmpty();
}

}  // namespace

// A folder whose name holds a line feed, holding a file whose name holds a tab: every view shows
// each name on one line with the break visible, and the node keeps its real name for file work.
TEST(NamesOnOneLine, EveryViewShowsABreakInANameAsAVisibleMark) {
    ScopedHome home;
    TempDir data;
    data.writeFile("line\nfeed/tab\there.txt", std::string(100, 't'));
    AppState app;
    scan(app, data.path());
    ASSERT_TRUE(app.hasScan());
    FileNode* folder = child(app.rootNode(), "line\nfeed");
    ASSERT_NE(folder, nullptr);
    FileNode* file = child(folder, "tab\there.txt");
    ASSERT_NE(file, nullptr);
    const QString folderShown = QStringLiteral("line\u21B5feed");
    const QString fileShown = QStringLiteral("tab\u21E5here.txt");
    // Marks the fonts of this system draw, not empty boxes.
    for (const QString& shown : {folderShown, fileShown}) EXPECT_TRUE(drawn(shown)) << shown.toStdString();

    struct Sink {
        const char* what;
        FileNode* node;
        QString expected;
        std::function<QString(FileNode*)> shown;
    };
    const std::vector<Sink> sinks = {
        {"the inspector's name", folder, folderShown,
         [&](FileNode* node) {
             InspectorView inspector(app);
             inspector.resize(280, 900);
             app.select(node);
             settle();
             auto* name = shownChild<ElidedLabel>(&inspector, QStringLiteral("inspectorName"));
             return name ? name->fullText() : QStringLiteral("no name label");
         }},
        {"a staged row in Cleanup, and its path", file, fileShown,
         [&](FileNode* node) {
             app.toggleStaged(node);
             StagedItemsModel model(app);
             const QString name = model.data(model.index(0), Qt::DisplayRole).toString();
             const QString path = model.data(model.index(0), StagedItemsModel::PathRole).toString();
             app.unstage(node);
             return path.endsWith(folderShown + QLatin1Char('/') + name) ? name : path;
         }},
        {"the hover tooltip's first line", folder, folderShown,
         [](FileNode* node) { return HoverTooltip::text(*node, std::nullopt).section(QLatin1Char('\n'), 0, 0); }},
        {"a row of the list", file, fileShown,
         [&](FileNode* node) {
             const std::vector<FileNode*> rows {node};  // the model reads the list it is given
             NodeListModel model(rows, nullptr);
             return model.data(model.index(0), Qt::DisplayRole).toString();
         }},
        {"the breadcrumb's last segment", folder, folderShown,
         [&](FileNode* node) {
             VisualizerHostView host(app);
             host.resize(1200, 600);
             host.show();
             app.focus(node);
             settle();
             QAbstractButton* last = nullptr;
             for (QAbstractButton* b : host.findChild<BreadcrumbBar*>()->findChildren<QAbstractButton*>())
                 if (b->isVisible() && (!last || b->x() > last->x())) last = b;
             return last ? last->text() : QStringLiteral("no segment");
         }},
    };
    for (const Sink& sink : sinks) {
        SCOPED_TRACE(sink.what);
        EXPECT_EQ(sink.shown(sink.node), sink.expected);
    }
    EXPECT_EQ(folder->name(), "line\nfeed");
    EXPECT_EQ(file->path(), data.path() + "/line\nfeed/tab\there.txt");
}
