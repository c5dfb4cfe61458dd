#include "screens/cleanup/StagedItemsModel.h"
#include "screens/cleanup/UninstallerView.h"
#include "screens/organise/ScreenshotCandidateModel.h"
#include "screens/organise/SnapshotDiffModel.h"
#include "search/panel/SearchResultsModel.h"
#include "state/AppState.h"
#include "support/OwnCalls.h"
#include "support/TempDir.h"
#include "widgets/ActionButton.h"
#include "widgets/ElidedLabel.h"
#include "widgets/TextLabel.h"
#include "widgets/TrashConfirmation.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;

namespace {

// What a person reads in a tooltip or label given this text in the given format: Qt draws a
// text that looks like markup as markup unless the format is plain.
QString readAs(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText().remove(QChar(0x200B));  // the break chances a long path gets
}

// Names that are markup when read as rich text.
const QString kNames[] = {
    QStringLiteral("<b>x</b>"),
    QStringLiteral("<img width=20000 height=20000>"),
    QStringLiteral("<img src=x>"),
};

// The tooltip a label shows when hovered.
QString hoverText(QWidget& label) {
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), label.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&label, &event);
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    return tip;
}

// The Uninstaller's result line after a run that left the application `name` in place: its
// hover text where the line is cut.
QString uninstallResultTip(AppState& app, const QString& name) {
    namespace fs = std::filesystem;
    kestrova::test::TempDir apps;
    const std::string file = apps.writeFile("Apps/" + name.toStdString() + ".AppImage", "app");
    app.uninstaller().setApplicationFolders({apps / "Apps"});
    app.uninstaller().refreshInstalledApps();  // not the list of an earlier call
    UninstallerView view(app);
    view.setConfirm([&](const QString&, const QString&, const QString&) {
        // Replaced since it was listed, so it stays; made before the listed file goes, so it
        // cannot take over its inode number. The swap is the test's own doing.
        const kestrova::test::OwnCalls own;
        apps.writeFile("Apps/new", "another file");
        fs::rename(apps / "Apps/new", file);
        return true;
    });
    view.resize(700, 400);
    view.show();
    auto waitWhile = [&](bool (UninstallerState::*flag)() const, auto changed) {
        while ((app.uninstaller().*flag)()) {
            QSignalSpy spy(&app.uninstaller(), changed);
            if (!spy.wait(20000)) return;
        }
    };
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    if (view.rows().size() != 1) return QStringLiteral("not listed");
    view.rows()[0]->queueButton()->click();
    view.findChild<ActionButton*>(QStringLiteral("uninstallButton"))->click();
    waitWhile(&UninstallerState::isUninstalling, &UninstallerState::isUninstallingChanged);
    QCoreApplication::sendPostedEvents();
    auto* result = view.findChild<TextLabel*>(QStringLiteral("resultText"));
    if (!result) return QStringLiteral("no result line");
    result->resize(120, result->height());  // cut, so that hovering shows the whole text
    if (!result->isTruncated()) return QStringLiteral("not cut");
    return hoverText(*result);
}

}  // namespace

TEST(NamesAsPlainText, EverySinkShowsTheNameAsTyped) {
    ScopedHome home;
    AppState app;
    struct Sink {
        const char* what;
        // Gives the text as the sink would show it, read as the sink reads it.
        std::function<QString(const QString& name)> shown;
    };
    const std::vector<Sink> sinks = {
        {"a cut label's hover text",
         [](const QString& name) {
             TextLabel label(name + QString(200, QLatin1Char('x')));
             label.setElideMode(Qt::ElideRight);
             label.resize(40, 20);
             label.show();
             return readAs(hoverText(label)).left(name.size());
         }},
        {"a label's text",
         [](const QString& name) {
             TextLabel label(name);
             return readAs(label.text(), label.textFormat());
         }},
        {"an elided label's tooltip",
         [](const QString& name) {
             ElidedLabel label;
             label.resize(40, 20);
             label.setFullText(name + QString(200, QLatin1Char('x')));
             return readAs(label.toolTip()).left(name.size());
         }},
        {"a staged item's tooltip",
         [&app](const QString& name) {
             auto tree = ScanTree::makeStagedItem(name.toStdString(), "/tmp/" + name.toStdString(), 1);
             app.toggleStaged(NodeRef{tree, tree->root()});
             StagedItemsModel model(app);
             const QString tip = model.data(model.index(0), Qt::ToolTipRole).toString();
             app.unstage(tree->root());
             return readAs(tip).mid(5);
         }},
        {"a snapshot change's tooltip",
         [](const QString& name) {
             SnapshotDiffModel model;
             model.setDiffs({SnapshotDiff{name.toStdString(), 1, 2}});
             return readAs(model.data(model.index(0, SnapshotDiffModel::path), Qt::ToolTipRole).toString());
         }},
        {"a screenshot's proposed name in its tooltip",
         [](const QString& name) {
             ScreenshotCandidateModel model([] { return QColor(Qt::blue); });
             model.setCandidates({ScreenshotCandidate{"/tmp/shot.png", name.toStdString(), 1, {}, {}}});
             return readAs(model.data(model.index(0, ScreenshotCandidateModel::proposedName), Qt::ToolTipRole).toString());
         }},
        {"a search result's tooltip",
         [](const QString& name) {
             SearchResultsModel model;
             SearchResult result;
             result.path = "/tmp/" + name.toStdString();
             result.name = name.toStdString();
             model.setResults({result});
             return readAs(model.data(model.index(0), Qt::ToolTipRole).toString()).mid(5);
         }},
        {"the hover text of an uninstall's result line",
         [&app](const QString& name) {
             if (name.contains(QLatin1Char('/'))) return name;  // no application file is named so
             const QString shown = readAs(uninstallResultTip(app, name));
             const QString before = QStringLiteral("Not moved: ");
             const qsizetype at = shown.indexOf(before);
             return at < 0 ? shown : shown.mid(at + before.size(), name.size());
         }},
        {"the confirmation of a move to the Trash",
         [](const QString& name) {
             QString read;
             QTimer::singleShot(0, [&] {
                 auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 if (!box) return;
                 // The title and the message, each as its label draws it.
                 for (const char* label : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
                     if (auto* l = box->findChild<QLabel*>(QString::fromLatin1(label)))
                         read += readAs(l->text(), l->textFormat()) + QLatin1Char('|');
                 box->reject();
             });
             TrashConfirmation::ask(nullptr, QStringLiteral("Delete"), name, name);
             return read == name + QLatin1Char('|') + name + QLatin1Char('|') ? name : read;
         }},
    };
    for (const Sink& sink : sinks)
        for (const QString& name : kNames) {
            SCOPED_TRACE(std::string(sink.what) + ": " + name.toStdString());
            EXPECT_EQ(sink.shown(name), name);
        }
}
