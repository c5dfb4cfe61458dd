// Opens the real main window under a private HOME, drives it through the application state and
// saves PNGs of what a person sees: welcome, a scan in progress, the treemap with the inspector,
// the settings page, the Cleanup screen with staged items, a banner, the light theme, the
// Duplicates screen with its groups, a scan error with a long path, the window at its smallest
// size (treemap, Cleanup, About), the folder chooser, a treemap of a wide folder, and the folders
// outline, list, top sizes and age map; then each tool screen, the search panel, the preview,
// the screenshot renamer and the system monitor in their states. Given a theme, every shot but
// the named light ones is in it.
#include "screens/cleanup/DevCacheCleanerView.h"
#include "screens/cleanup/DuplicateGroupRow.h"
#include "screens/cleanup/DuplicatesView.h"
#include "screens/cleanup/QuickWinRow.h"
#include "screens/cleanup/QuickWinsView.h"
#include "screens/cleanup/UninstallerView.h"
#include "widgets/ActionButton.h"
#include "widgets/QuickLookPreview.h"
#include "search/FolderSearchView.h"
#include "search/SpotlightSearcher.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchOverlayState.h"
#include "search/panel/SearchPanel.h"
#include "screens/organise/MonitorView.h"
#include "screens/organise/ScreenshotRenameView.h"
#include "screens/organise/SnapshotsView.h"
#include "platform/SystemPaths.h"
#include "screens/organise/TagRuleEditor.h"
#include "screens/organise/TagRulesView.h"
#include "shell/Appearance.h"
#include "shell/MainWindow.h"
#include "shell/SettingsView.h"
#include "widgets/FolderChooser.h"
#include "state/AppState.h"
#include "visualisations/FoldersView.h"
#include "visualisations/ListView.h"
#include "visualisations/OutlineModel.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>
#include <fstream>
#include <set>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

QString outputDir;
bool failed = false;

// Runs the event loop until the signal arrives or the time is up; true when it arrived.
template <typename Sender, typename Signal>
bool waitFor(const Sender* sender, Signal signal, int ms) {
    QEventLoop loop;
    bool arrived = false;
    QObject::connect(sender, signal, &loop, [&] {
        arrived = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return arrived;
}

void settle(int ms = 400) {
    // Lets layouts, deferred routing and short animations finish before the picture.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(QWidget& window, const char* name) {
    const QString path = QDir(outputDir).filePath(QString::fromLatin1(name));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        failed = true;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void waitForScan(AppState& app) {
    while (app.isScanning())
        if (!waitFor(&app, &AppState::isScanningChanged, 120000)) break;
}

// A small home-like folder with a spread of kinds and sizes, so that the treemap has tiles of
// several colours and sizes.
void makeFixture(const test::TempDir& dir) {
    auto blob = [](size_t n, char c) { return std::string(n, c); };
    dir.writeFile("Movies/holiday.mov", blob(9'000'000, 'v'));
    dir.writeFile("Movies/trailer.mp4", blob(4'200'000, 'v'));
    dir.writeFile("Pictures/2023/beach.jpg", blob(2'400'000, 'i'));
    dir.writeFile("Pictures/2023/sunset.png", blob(1'800'000, 'i'));
    dir.writeFile("Pictures/2024/family.heic", blob(3'100'000, 'i'));
    dir.writeFile("Pictures/screens/shot-1.png", blob(700'000, 'i'));
    dir.writeFile("Music/album/track01.mp3", blob(3'500'000, 'a'));
    dir.writeFile("Music/album/track02.mp3", blob(3'300'000, 'a'));
    dir.writeFile("Music/album/track03.flac", blob(5'600'000, 'a'));
    dir.writeFile("Documents/report.pdf", blob(1'200'000, 'd'));
    dir.writeFile("Documents/thesis.docx", blob(900'000, 'd'));
    dir.writeFile("Documents/budget.xlsx", blob(300'000, 'd'));
    dir.writeFile("Documents/notes.txt", blob(20'000, 'd'));
    dir.writeFile("Projects/app/src/main.cpp", blob(60'000, 'c'));
    dir.writeFile("Projects/app/src/view.cpp", blob(45'000, 'c'));
    dir.writeFile("Projects/app/node_modules/lib/index.js", blob(2'500'000, 'c'));
    dir.writeFile("Projects/app/build/app.o", blob(1'600'000, 'c'));
    dir.writeFile("Archives/backup.zip", blob(6'000'000, 'z'));
    dir.writeFile("Archives/photos.tar.gz", blob(2'800'000, 'z'));
}

// Copies of the same files in several places, each set with its own content and the copies
// modified at different times, so that the Duplicates screen has groups of every kind to show.
void makeDuplicateFixture(const test::TempDir& dir) {
    struct Set {
        size_t bytes;
        char fill;
        std::vector<const char*> paths;
    };
    const Set sets[] = {
        {9'000'000, 'v', {"Movies/holiday.mov", "Backups/2023/holiday.mov"}},
        {6'000'000, 'z', {"Downloads/Vacation-2023.zip", "Backups/Vacation-2023.zip", "Desktop/Vacation-2023 copy.zip"}},
        {1'200'000, 'd', {"Documents/report.pdf", "Desktop/report (1).pdf", "Downloads/report.pdf", "Mail/report.pdf",
                          "Archive/2023/report.pdf"}},
        {3'500'000, 'a', {"Music/album/track01.mp3", "Downloads/track01.mp3"}},
        {2'400'000, 'i', {"Pictures/IMG_2041.jpg", "Pictures/Imported/IMG_2041.jpg"}},
        {80'000, 'c', {"Projects/app/src/main.cpp", "Projects/app-backup/src/main.cpp"}},
    };
    const auto now = std::filesystem::file_time_type::clock::now();
    int hours = 0;
    for (const Set& set : sets)
        for (const char* path : set.paths) {
            const std::string file = dir.writeFile(path, std::string(set.bytes, set.fill));
            hours += 29;
            std::filesystem::last_write_time(file, now - std::chrono::hours(hours));
        }
}

// The screenshot fixture with modification dates spread over three years and two big files left
// alone for longer (sparse, so they take no room), so that the age map has months and a list.
void makeListsFixture(const test::TempDir& dir) {
    makeFixture(dir);
    const auto now = std::filesystem::file_time_type::clock::now();
    int step = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), now - std::chrono::hours(24 * 41 * ++step));
    for (const auto& [path, bytes] : {std::pair{"Movies/raw/wedding-4k.mov", 3'400'000'000ULL},
                                      std::pair{"Archives/old-disk.img", 900'000'000ULL}}) {
        const std::string file = dir.writeFile(path);
        std::filesystem::resize_file(file, bytes);
        std::filesystem::last_write_time(file, now - std::chrono::hours(24 * 700));
    }
}


// A landscape at dusk filling the picture, drawn in proportion to its size, so that a small and a
// very large picture look alike once fitted to the preview.
QImage paintLandscape(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(0.55, QColor(0xb8, 0x5c, 0x7a));
    sky.setColorAt(1, QColor(0xf6, 0xb2, 0x6b));
    p.fillRect(QRectF(0, 0, w, h * 0.62), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x9a));
    p.drawEllipse(QPointF(w * 0.68, h * 0.55), w * 0.07, w * 0.07);
    const std::pair<QColor, qreal> hills[] = {{QColor(0x5a, 0x3d, 0x5c), 0.50}, {QColor(0x3b, 0x2c, 0x4a), 0.58}};
    for (const auto& [colour, top] : hills) {
        QPainterPath ridge(QPointF(0, h));
        for (int i = 0; i <= 24; ++i)
            ridge.lineTo(w * i / 24, h * (top + 0.05 * std::sin(i * 0.9 + top * 10) + 0.03 * std::sin(i * 2.3)));
        ridge.lineTo(w, h);
        p.setBrush(colour);
        p.drawPath(ridge);
    }
    QLinearGradient lake(0, h * 0.7, 0, h);
    lake.setColorAt(0, QColor(0xd9, 0x8a, 0x6e));
    lake.setColorAt(1, QColor(0x1a, 0x26, 0x45));
    p.setBrush(lake);
    p.drawRect(QRectF(0, h * 0.7, w, h * 0.3));
    p.setBrush(QColor(0xff, 0xe0, 0x9a, 90));
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(w * (0.6 + 0.012 * (i % 3)), h * (0.72 + 0.03 * i), w * (0.16 - 0.02 * i), h * 0.006));
    return picture;
}

// The shots, one screen or state each, in the order they are taken: each starts from the window
// as the one before left it. They share the one application state and its window, the private
// home, the fixture that later shots scan again, and the theme of the run.
class Shots {
public:
    Shots(AppState& app, MainWindow& window, test::ScopedHome& home, const test::TempDir& data, AppTheme runTheme,
          QByteArray userCache)
        : app(app), window(window), home(home), data(data), runTheme(runTheme), userCache(std::move(userCache)) {}


    void welcome();
    void scanProgress();
    void treemapAndInspector();
    void settings();
    void cleanupStaged();
    void banners();
    void lightTheme();
    void duplicates();
    void scanErrorWithALongPath();
    void smallestWindow();
    void folderChooser();
    void treemapOfAWideFolder();
    void listViews();
    void breadcrumbs();
    void quickWins();
    void uninstaller();
    void devCacheCleaner();
    void folderSearch();
    void canvasViews();
    void snapshots();
    void searchPanel();
    void preview();
    void systemMonitor();
    void screenshotRename();
    void failureOutcomes();
    void tagRules();
    void usrInEveryViewAndScreen();

private:
    // Stages the first `count` items of the scan root (its largest).
    void stageLargest(int count);
    // The window as it is, in the run's theme ("NAME.png") and in the light one ("NAME-light.png").
    void shootBothThemes(const std::string& name);

    AppState& app;
    MainWindow& window;
    test::ScopedHome& home;
    const test::TempDir& data;
    // The theme the shots after the light-theme one are taken in; a screen shot in the light
    // theme as well goes back to it.
    const AppTheme runTheme;
    // The user's own cache, where the helper keeps its index of the computer (the shots get a
    // home of their own).
    const QByteArray userCache;
    // The folder of copies, kept while the window may still show it.
    test::TempDir copies;
};


void Shots::welcome() {
    waitFor(&app, &AppState::driveStatChanged, 3000);
    settle(800);
    shoot(window, "01-welcome.png");
}

// A scan of the whole file system runs long enough to show its progress; it is cancelled once
// the picture is taken.
void Shots::scanProgress() {
    app.startScan("/");
    for (int i = 0; i < 8 && app.isScanning(); ++i) waitFor(&app, &AppState::progressChanged, 2000);
    settle(300);
    if (app.isScanning()) shoot(window, "02-scan-progress.png");
    else std::fprintf(stderr, "the scan ended before its progress could be seen\n");
    app.cancelScan();
    waitForScan(app);
}

// The treemap of the fixture with the inspector; then the inspector with nothing selected: its
// hint whole, at the usual and the smallest size.
void Shots::treemapAndInspector() {
    app.startScan(data.path());
    waitForScan(app);
    app.setInspectorVisible(true);
    settle(1200);
    shoot(window, "03-treemap-inspector.png");
    FileNode* const selected = app.selectedNode();
    app.select(nullptr);
    settle(300);
    shoot(window, "03-inspector-empty.png");
    const QSize usual = window.size();
    window.resize(window.minimumSizeHint());
    settle(300);
    shoot(window, "03-inspector-empty-min.png");
    window.resize(usual);
    app.select(selected);
    settle(300);
}

void Shots::settings() {
    app.openSettings();
    settle();
    shoot(window, "04-settings.png");
    app.closeSettings();
}

// The Cleanup screen with the three largest items of the fixture staged.
void Shots::cleanupStaged() {
    stageLargest(3);
    app.setSection(AppSection::cleanup);
    settle();
    shoot(window, "05-cleanup-staged.png");
}

void Shots::banners() {
    app.setSection(AppSection::analysis);
    app.flash(QStringLiteral("Moved 3 items to the Trash."));
    settle(700);
    shoot(window, "06-banner.png");
    app.flashFailure(QStringLiteral("No file manager could show Movies."));
    settle(300);
    shoot(window, "06-banner-failure.png");
}

// The light theme; the shots after it are taken in the run's theme.
void Shots::lightTheme() {
    app.dismissFlash();
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "07-light-theme.png");
    app.setTheme(runTheme);
}

void Shots::stageLargest(int count) {
    if (FileNode* root = app.rootNode()) {
        int staged = 0;
        for (FileNode* child : root->children()) {
            if (staged == count) break;
            app.toggleStaged(child);
            ++staged;
        }
    }
}

void Shots::shootBothThemes(const std::string& name) {
    settle(600);
    shoot(window, (name + ".png").c_str());
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, (name + "-light.png").c_str());
    app.setTheme(runTheme);
}

// The Duplicates screen over a folder of copies: the first group expanded and kept.
void Shots::duplicates() {
    makeDuplicateFixture(copies);
    app.startScan(copies.path());
    waitForScan(app);
    while (app.duplicates().duplicateSearchIsRunning())
        if (!waitFor(&app.duplicates(), &DuplicatesState::duplicateSearchIsRunningChanged, 120000)) break;
    app.setSection(AppSection::duplicates);
    settle();
    if (auto* screen = window.findChild<DuplicatesView*>(); screen && !screen->groupRows().empty()) {
        DuplicateGroupRow* first = screen->groupRows().front();
        first->toggleExpanded();
        if (first->keepLatestButton()) first->keepLatestButton()->click();
        if (screen->groupRows().size() > 2) screen->groupRows()[2]->toggleExpanded();
    } else {
        std::fprintf(stderr, "the Duplicates screen showed no groups\n");
        failed = true;
    }
    app.dismissFlash();
    settle(600);
    shoot(window, "08-duplicates.png");
}

// The scan error with a path too long for one line: the message wraps and keeps all of it.
void Shots::scanErrorWithALongPath() {
    app.setSection(AppSection::analysis);
    app.setErrorMessage(QStringLiteral("Cannot access /srv/backups/2024/workstation-archive/home/someone/Projects/"
                                       "a-rather-long-project-name/node_modules/.cache/some-tool/generated/output"));
    settle();
    shoot(window, "09-error-long-path.png");
    app.setErrorMessage(std::nullopt);
}

// The window at its smallest size: the treemap with the inspector, and Cleanup with staged
// items, each shown whole.
void Shots::smallestWindow() {
    const QSize before = window.size();
    window.resize(window.minimumSize());
    app.startScan(data.path());
    waitForScan(app);
    app.setInspectorVisible(true);
    settle(1200);
    shoot(window, "10-minimum-treemap.png");
    stageLargest(4);
    app.setSection(AppSection::cleanup);
    settle();
    shoot(window, "11-minimum-cleanup.png");
    app.openSettings();
    settle();
    if (auto* settings = window.findChild<SettingsView*>()) settings->setSelectedCategory(SettingsView::Category::about);
    settle();
    shoot(window, "12-minimum-settings-about.png");
    app.closeSettings();
    app.setSection(AppSection::analysis);
    window.resize(before);
}

// The folder chooser over the window, on the home-like folder, in the run's theme and in the
// light one: it is looked at from inside its own event loop, then dismissed.
void Shots::folderChooser() {
    struct Shot {
        AppTheme theme;
        const char* name;
    };
    for (const Shot& shot : {Shot {runTheme, "13-folder-chooser.png"}, Shot {AppTheme::light, "13-folder-chooser-light.png"}}) {
        app.setTheme(shot.theme);
        settle(300);
        QTimer::singleShot(0, &window, [&window = window, &data = data, &shot] {
            auto* dialog = window.findChild<FolderChooser*>();
            if (!dialog) {
                std::fprintf(stderr, "the folder chooser did not open\n");
                failed = true;
                return;
            }
            dialog->openFolder(data.path());
            QElapsedTimer waited;
            waited.start();
            while (dialog->isReading() && waited.elapsed() < 30000) settle(50);
            settle(300);
            const QString path = QDir(outputDir).filePath(QString::fromLatin1(shot.name));
            if (!dialog->isReading() && dialog->grab().save(path)) std::printf("%s\n", qPrintable(path));
            else failed = true;
            dialog->reject();
        });
        app.pickFolder();
    }
    app.setTheme(runTheme);
    settle(300);
}

// The treemap of a /usr-like tree whose share/locale holds 211 languages: every language
// gets its tile, none of the folder's body is left blank. Sizes are logical, the files sparse.
void Shots::treemapOfAWideFolder() {
    test::TempDir usr;
    std::mt19937 rng(7);
    auto sized = [&](const std::string& rel, double median, double spread) {
        const auto bytes = static_cast<uintmax_t>(std::lognormal_distribution<double>(std::log(median), spread)(rng));
        std::filesystem::resize_file(usr.writeFile(rel, ""), bytes);
    };
    for (int i = 0; i < 211; ++i) {
        const std::string language = "share/locale/lang" + std::to_string(i) + "/LC_MESSAGES/";
        const int files = 4 + static_cast<int>(rng() % 20);
        const double median = i < 12 ? 250'000 : 40'000;  // a few languages are translated fully
        for (int f = 0; f < files; ++f) sized(language + "domain" + std::to_string(f) + ".mo", median, 1.2);
    }
    for (int i = 0; i < 180; ++i)
        for (int f = 0; f < 1 + i % 4; ++f)
            sized("share/doc/package" + std::to_string(i) + "/file" + std::to_string(f), 30'000, 1.5);
    for (int i = 0; i < 40; ++i) sized("share/icons/theme/icon" + std::to_string(i) + ".png", 2'000'000, 1);
    for (int i = 0; i < 300; ++i) sized("lib/x86_64-linux-gnu/lib" + std::to_string(i) + ".so", 600'000, 1.6);
    for (int i = 0; i < 30; ++i)
        for (int f = 0; f < 25; ++f)
            sized("lib/python3/module" + std::to_string(i) + "/part" + std::to_string(f) + ".py", 40'000, 1.2);
    for (int i = 0; i < 400; ++i) sized("bin/tool" + std::to_string(i), 150'000, 1.4);
    for (int i = 0; i < 120; ++i) sized("include/header" + std::to_string(i) + ".h", 20'000, 1);
    const SizeMode mode = app.sizeMode();
    app.setSizeMode(SizeMode::logical);
    app.setSection(AppSection::analysis);
    app.setInspectorVisible(false);
    app.startScan(usr.path());
    waitForScan(app);
    settle(1200);
    shoot(window, "14-treemap-wide-folder.png");
    app.setSizeMode(mode);
}

// The four list-shaped views on the screenshot fixture: the outline with two folders open
// and one selected, the list drilled into Pictures, top sizes and the age map; a network mount
// the scan left out (one that never answers, where mounts can be made) shows in the outline.
void Shots::listViews() {
    test::TempDir lists;
    makeListsFixture(lists);
    test::SilentFuseMount nas(lists.makeDir("nasbackup"));
    app.startScan(lists.path());
    waitForScan(app);
    app.setSection(AppSection::analysis);
    app.setInspectorVisible(false);
    app.setVisualizer(VisualizerType::folders);
    settle(800);
    if (auto* folders = window.findChild<FoldersView*>()) {
        QTreeView* tree = folders->treeView();
        OutlineModel* model = folders->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex row = model->topIndex(r);
            const std::string_view name = model->node(row)->name();
            if (name == "Movies" || name == "Pictures") tree->expand(row);
            if (name == "Music") app.select(const_cast<FileNode*>(model->node(row)));
        }
    }
    settle(400);
    shoot(window, "15-folders.png");

    app.setVisualizer(VisualizerType::list);
    if (FileNode* root = app.rootNode())
        for (FileNode* child : root->children())
            if (child->name() == "Pictures") app.focus(child);
    settle(800);
    if (auto* list = window.findChild<ListView*>()) {
        list->treeView()->expand(list->model()->topIndex(0));
        for (int r = 0; r < list->model()->rowCount(list->model()->topIndex(0)); ++r)
            list->treeView()->expand(list->model()->index(r, 0, list->model()->topIndex(0)));
    }
    settle(400);
    shoot(window, "16-list.png");

    app.focus(app.rootNode());
    app.setVisualizer(VisualizerType::topSizes);
    settle(800);
    shoot(window, "17-top-sizes.png");

    // Logical sizes, so the sparse old files count in the age map's list.
    app.setSizeMode(SizeMode::logical);
    app.setVisualizer(VisualizerType::ageMap);
    settle(800);
    shoot(window, "18-age-map.png");
}

// The breadcrumb of a folder a few hundred levels deep, then of a folder named with "&".
void Shots::breadcrumbs() {
    test::TempDir deep;
    std::string chain = "R&D";
    for (int level = 1; level <= 300; ++level) chain += "/level " + std::to_string(level);
    deep.writeFile(chain + "/data.bin", std::string(3'000'000, 'd'));
    deep.writeFile("R&D/Q&A notes/minutes.txt", std::string(400'000, 't'));
    deep.writeFile("R&D/Q&A notes/line\nbreak\tand tab.txt", std::string(300'000, 'n'));  // the marks of both
    deep.writeFile("Tom & Jerry/episode.mkv", std::string(2'000'000, 'v'));
    app.setSection(AppSection::analysis);
    app.startScan(deep.path());
    waitForScan(app);
    FileNode* node = app.rootNode();
    for (bool descended = true; node && descended;) {
        descended = false;
        for (FileNode* child : node->children()) {
            if (child->isDirectory() && (child->name() == "R&D" || child->name().starts_with("level"))) {
                node = child;
                descended = true;
                break;
            }
        }
    }
    if (node) app.focus(node);
    settle(1200);
    shoot(window, "19-breadcrumb-deep.png");

    FileNode* rnd = nullptr;
    for (FileNode* child : app.rootNode()->children())
        if (child->name() == "R&D") rnd = child;
    for (FileNode* child : rnd ? rnd->children() : std::span<FileNode* const>())
        if (child->name() == "Q&A notes") app.focus(child);
    if (FileNode* focus = app.focusNode())
        for (FileNode* child : focus->children())
            if (child->name().starts_with("line\n")) app.select(child);
    settle(1200);
    shootBothThemes("20-breadcrumb-ampersand");

    // A name with a line break and a tab in the list and the inspector: each shows as its mark.
    const VisualizerType visualizer = app.visualizer();
    const bool inspector = app.inspectorVisible();
    app.setVisualizer(VisualizerType::list);
    app.setInspectorVisible(true);
    shootBothThemes("20-name-marks");
    app.setVisualizer(visualizer);
    app.setInspectorVisible(inspector);
}

// The Quick wins screen over a scan of a developer's home: projects with build output beside
// folders that only share a build folder's name (house plans in Documents/build, photos in a
// web site's target), the home's Gradle settings and a project in the Trash, none of which is
// offered. The cache folder and a row inside it are staged: the Cleanup total counts it once.
void Shots::quickWins() {
    const auto put = [&home = home](const std::string& rel, size_t bytes, char fill) {
        home.root().writeFile("home/" + rel, std::string(bytes, fill));
    };
    put(".cache/mozilla/firefox/abcd.default-release/cache2/entries/1", 7'500'000, 'o');
    put(".cache/thumbnails/large/0123.png", 1'100'000, 'w');
    put(".cache/fontconfig/cache-9", 600'000, 'f');
    put(".android/avd/Pixel_7.avd/userdata-qemu.img", 5'200'000, 'a');
    home.root().makeDir("home/Android/Sdk/system-images");  // empty: no row
    put("Documents/build/house-plan-ground.pdf", 2'300'000, 'p');
    put("Documents/build/house-plan-roof.pdf", 1'700'000, 'p');
    put("projects/website/index.html", 12'000, 'h');
    put("projects/website/target/IMG_2041.jpg", 3'400'000, 'i');
    put("projects/website/target/walkthrough.mp4", 6'800'000, 'v');
    put("projects/rusty/Cargo.toml", 400, 't');
    put("projects/rusty/src/main.rs", 8'000, 'r');
    put("projects/rusty/target/debug/rusty", 4'600'000, 'b');
    put("projects/rusty/.git/objects/pack/pack-1.pack", 900'000, 'g');
    put("projects/shop/package.json", 900, 'j');
    put("projects/shop/dist/app.js", 1'300'000, 'd');
    for (int i = 0; i < 600; ++i) put("projects/shop/node_modules/pkg" + std::to_string(i) + "/index.js", 700, 'n');
    put("projects/tool/CMakeLists.txt", 2'000, 'c');
    put("projects/tool/build/tool", 2'100'000, 'c');
    put("projects/analysis/.venv/pyvenv.cfg", 200, 'v');
    put("projects/analysis/.venv/lib/python3.11/site-packages/numpy/core.so", 3'000'000, 'v');
    put(".gradle/gradle.properties", 300, 'g');
    put(".gradle/caches/modules-2/files-2.1/lib.jar", 3'900'000, 'g');
    put(".local/share/Trash/files/old-app/package.json", 600, 'j');
    put(".local/share/Trash/files/old-app/node_modules/lib/index.js", 8'200'000, 'n');
    app.startScan(home.home());
    waitForScan(app);
    while (app.quickWins().isQuickWinsLoading())
        if (!waitFor(&app.quickWins(), &QuickWinsState::isQuickWinsLoadingChanged, 60000)) break;
    app.setSection(AppSection::quickWins);
    settle();
    auto* screen = window.findChild<QuickWinsView*>();
    int staged = 0;
    for (QuickWinRow* row : screen ? screen->rows() : std::vector<QuickWinRow*>()) {
        if (row->win().name == ".cache" || row->win().name == "Firefox cache") {
            row->stageButton()->click();
            ++staged;
        }
    }
    if (staged != 2) {
        std::fprintf(stderr, "the Quick wins screen did not list the cache folder and the Firefox cache\n");
        failed = true;
    }
    app.dismissFlash();
    shootBothThemes("21-quick-wins");
    // The staged quick wins on the Cleanup screen: a measured folder shows no file count.
    app.setSection(AppSection::cleanup);
    shootBothThemes("21-cleanup-quick-win");
    for (const char* rel : {"Documents", "projects", ".gradle", ".local/share/Trash"})
        std::filesystem::remove_all(home.home() + "/" + rel);
    app.startScan(data.path());
    waitForScan(app);
}

// The Uninstaller over a folder of applications with leftovers in the home, two of them queued.
void Shots::uninstaller() {
    test::TempDir apps;
    auto bundle = [&](const std::string& name, const std::string& id, size_t bytes) {
        apps.writeFile("Applications/" + name + ".app/Contents/Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                       "</key><string>" + id + "</string></dict></plist>\n");
        apps.writeFile("Applications/" + name + ".app/Contents/MacOS/" + name, std::string(bytes, 'b'));
    };
    bundle("Sketchbook", "org.example.sketchbook", 48'000'000);
    bundle("Mail Merge", "org.example.mailmerge", 12'000'000);
    bundle("Podcast Studio", "org.example.podcasts", 96'000'000);
    apps.writeFile("Applications/Terminal Notes.AppImage", std::string(21'000'000, 't'));
    apps.writeFile("Applications/Krita-5.2.2-x86_64.AppImage", std::string(30'000'000, 'k'));
    home.root().writeFile("home/.local/share/krita/brushes.bundle", std::string(2'400'000, 'k'));
    home.root().writeFile("home/.config/kritarc", std::string(9'000, 'k'));
    home.root().writeFile("home/.local/share/applications/appimagekit-krita.desktop",
                          "[Desktop Entry]\nName=Krita\nExec=\"" + apps.path() + "/Applications/Krita-5.2.2-x86_64.AppImage\" %U\n");
    home.root().writeFile("home/.cache/org.example.sketchbook/thumbs.db", std::string(3'200'000, 'c'));
    home.root().writeFile("home/.local/share/Sketchbook/brushes.bin", std::string(800'000, 's'));
    home.root().writeFile("home/.config/org.example.podcasts", std::string(4'000, 'p'));
    home.root().writeFile("home/.local/state/Terminal Notes/log.txt", std::string(524'288, 'l'));
    app.uninstaller().setApplicationFolders({apps / "Applications"});
    app.setSection(AppSection::uninstaller);
    while (app.uninstaller().isUninstallerLoading())
        if (!waitFor(&app.uninstaller(), &UninstallerState::isUninstallerLoadingChanged, 60000)) break;
    settle();
    auto* screen = window.findChild<UninstallerView*>();
    if (screen && screen->rows().size() == 5) {
        screen->rows()[0]->queueButton()->click();
        screen->rows()[2]->queueButton()->click();
    } else {
        std::fprintf(stderr, "the Uninstaller screen did not list the five applications\n");
        failed = true;
    }
    shootBothThemes("22-uninstaller");
}

// The Dev cache cleaner over a home without developer caches: what it looked for. Then over
// a home with package caches, a gem cache and three projects' build folders beside a notes
// folder named like a virtual environment, after both searches, with two rows selected.
void Shots::devCacheCleaner() {
    const auto write = [&home = home](const std::string& rel, size_t bytes) {
        home.root().writeFile("home/" + rel, std::string(bytes, 'x'));
    };
    app.setSection(AppSection::devCacheCleaner);
    if (auto* empty = window.findChild<DevCacheCleanerView*>()) {
        while (empty->isScanning())
            if (!waitFor(empty, &DevCacheCleanerView::changed, 60000)) break;
        shootBothThemes("23-dev-cache-cleaner-empty");
    }
    app.setSection(AppSection::analysis);
    settle(300);
    write(".cache/pip/http/wheel-1", 1800000);
    write(".cache/pip/http/wheel-2", 600000);
    write(".gradle/caches/modules-2/files.bin", 3200000);
    write(".npm/_cacache/index-v5/entry", 450000);
    write(".cargo/registry/cache/crate.tar", 2400000);
    home.root().makeDir("home/go/pkg/mod");
    write("Projects/webshop/node_modules/react/index.js", 5600000);
    write("Projects/webshop/node_modules/lodash/lodash.js", 1400000);
    write("Projects/analysis/.venv/pyvenv.cfg", 200);
    write("Projects/analysis/.venv/lib/site-packages/numpy.so", 4100000);
    write("Documents/notes/.venv/diary.txt", 6000000);  // named like one, not one
    write(".gem/ruby/3.1.0/cache/rails-7.1.3.gem", 1200000);
    write(".gem/credentials", 60);
    write("Projects/analysis/src/__pycache__/main.pyc", 90000);
    write("Projects/engine/Cargo.toml", 300);
    write("Projects/engine/target/debug/engine", 3300000);
    app.setSection(AppSection::devCacheCleaner);
    auto* screen = window.findChild<DevCacheCleanerView*>();
    if (!screen) {
        std::fprintf(stderr, "the Dev cache cleaner did not open\n");
        failed = true;
    } else {
        while (screen->isScanning())
            if (!waitFor(screen, &DevCacheCleanerView::changed, 60000)) break;
        screen->scan(true);
        while (screen->isScanning())
            if (!waitFor(screen, &DevCacheCleanerView::changed, 60000)) break;
        const auto items = screen->items();
        for (size_t i = 0; i < items.size() && i < 4; i += 2) screen->setSelected(items[i], true);
        shootBothThemes("23-dev-cache-cleaner");
    }
    app.setSection(AppSection::analysis);
}

// The Folder Search screen: its start hint, then results for "report" narrowed to files of
// at least 1 MB, with their chips, the matched parts emphasised and the first row highlighted.
void Shots::folderSearch() {
    test::TempDir found;
    makeDuplicateFixture(found);
    app.startScan(found.path());
    waitForScan(app);
    app.setSection(AppSection::search);
    settle(800);
    shoot(window, "24-folder-search-hint.png");
    if (auto* search = window.findChild<FolderSearchView*>()) {
        QEventLoop ranked;
        QObject::connect(search, &FolderSearchView::rankingFinished, &ranked, &QEventLoop::quit);
        QTimer::singleShot(10000, &ranked, &QEventLoop::quit);
        search->setKind(FolderSearchView::KindFilter::files);
        search->setMinBytes(FolderSearchView::ByteFilter::mb1);
        search->setQuery(QStringLiteral("report"));
        ranked.exec();
    }
    settle(400);
    shoot(window, "25-folder-search.png");
}

// The four canvas views on the screenshot fixture, each of the scan root.
void Shots::canvasViews() {
    test::TempDir canvases;
    makeFixture(canvases);
    app.startScan(canvases.path());
    waitForScan(app);
    app.setSection(AppSection::analysis);
    app.setInspectorVisible(false);
    app.setSizeMode(SizeMode::logical);
    const std::pair<VisualizerType, const char*> shots[] = {{VisualizerType::flame, "26-flame.png"},
                                                            {VisualizerType::bubbles, "27-bubbles.png"},
                                                            {VisualizerType::sunburst, "28-sunburst.png"},
                                                            {VisualizerType::mindMap, "29-mind-map.png"}};
    for (const auto& [type, file] : shots) {
        app.setVisualizer(type);
        settle(1000);
        shoot(window, file);
    }
}

// The Snapshots screen comparing a saved snapshot with a new scan of its folder: files that
// grew, shrank, appeared and went away, one unchanged, and the saved list opened.
void Shots::snapshots() {
    test::TempDir shots;
    auto blob = [](size_t n, char c) { return std::string(n, c); };
    shots.writeFile("Movies/holiday.mov", blob(9'400'000, 'm'));
    shots.writeFile("Movies/trailer.mp4", blob(1'200'000, 't'));
    shots.writeFile("Downloads/installer.iso", blob(3'500'000, 'd'));
    shots.writeFile("Documents/report.pdf", blob(420'000, 'r'));
    shots.writeFile("Music/album.flac", blob(2'600'000, 'a'));
    app.startScan(shots.path());
    waitForScan(app);
    auto saved = [&](double date, std::vector<ScanSnapshot::Entry> items) {
        ScanSnapshot s;
        s.id = QUuid::createUuid();
        s.date = date;
        s.rootPath = shots.path();
        s.rootBytes = 0;
        for (const auto& e : items) s.rootBytes += e.bytes;
        s.items = std::move(items);
        SnapshotStore::save(s);
        return s;
    };
    const double now = double(QDateTime::currentSecsSinceEpoch() - ScanSnapshot::kReferenceEpoch);
    const ScanSnapshot past = saved(now - 9 * 86400, {{"/Movies/holiday.mov", 6'100'000}, {"/Movies/trailer.mp4", 2'900'000},
                                                      {"/Music/album.flac", 2'600'000}, {"/Documents/report.pdf", 420'000},
                                                      {"/Old/backup.zip", 5'300'000}});
    saved(now - 40 * 86400, {{"/Movies/holiday.mov", 4'000'000}});
    app.snapshots().loadSnapshots();
    while (app.snapshots().isSnapshotBusy()) waitFor(&app.snapshots(), &SnapshotsState::isSnapshotBusyChanged, 3000);
    app.setSection(AppSection::snapshots);
    settle(400);
    if (auto* view = window.findChild<SnapshotsView*>()) {
        view->chooseSnapshot(past.id);
        for (int waited = 0; view->isReadingSnapshot() && waited < 30000; waited += 20) settle(20);
        if (auto* toggle = view->findChild<QToolButton*>(QStringLiteral("savedToggle"))) toggle->click();
    }
    settle(600);
    shoot(window, "30-snapshots.png");

    // The question asked before a saved snapshot goes to the Trash, in both themes (the
    // screen behind it too in the light one); answered with Cancel.
    for (const auto& [theme, screen, question] : {std::tuple {AppTheme::dark, "", "30-snapshot-delete-dark.png"},
                                                  std::tuple {AppTheme::light, "30-snapshots-light.png", "30-snapshot-delete-light.png"}}) {
        app.setTheme(theme);
        settle(400);
        if (*screen) shoot(window, screen);
        auto* remove = window.findChild<QToolButton*>(QStringLiteral("deleteSnapshot"));
        if (!remove) continue;
        QTimer::singleShot(600, [name = question] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shoot(*box, name);
                box->reject();
            }
        });
        remove->click();
    }
    app.setTheme(runTheme);

    // Twenty-one saved snapshots with the list open: it scrolls inside the screen, and the
    // window keeps its height.
    for (int day = 41; day < 60; ++day) saved(now - day * 86400, {{"/Movies/holiday.mov", 3'000'000 + day}});
    const int height = window.height();
    app.snapshots().loadSnapshots();
    while (app.snapshots().isSnapshotBusy()) waitFor(&app.snapshots(), &SnapshotsState::isSnapshotBusyChanged, 3000);
    shootBothThemes("30-snapshots-many");
    if (window.height() != height) {
        std::fprintf(stderr, "the open list of 21 snapshots made the window %d px tall, not %d\n", window.height(), height);
        failed = true;
    }
}

// The floating search panel over a stand-in searcher: a query with chips and result rows,
// then a new panel's start page with the filter help.
void Shots::searchPanel() {
    const std::string h = home.home();
    auto answer = [h](const QString&, const std::string&, std::optional<SearchFilterKind>, const SearchFilters&,
                      std::function<void(std::vector<SearchResult>)> done) {
        struct Row {
            const char* path;
            ResultKind kind;
            int64_t size;
            double daysAgo;
        };
        const Row rows[] = {{"/Documents/report.pdf", ResultKind::pdf, 1'240'000, 0},
                            {"/Documents/Work/quarterly report.pdf", ResultKind::pdf, 3'400'000, 1},
                            {"/Downloads/report-2024.pdf", ResultKind::pdf, 860'000, 3},
                            {"/Desktop/expense report.pdf", ResultKind::pdf, 220'000, 12},
                            {"/Documents/Archive/old report.pdf", ResultKind::pdf, 5'100'000, 40},
                            {"/Mail/report (1).pdf", ResultKind::pdf, 410'000, 0}};
        std::vector<SearchResult> found;
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (const Row& row : rows) {
            SearchResult r;
            r.path = h + row.path;
            r.name = r.path.substr(r.path.find_last_of('/') + 1);
            r.kind = row.kind;
            r.size = row.size;
            r.modifiedMS = now - row.daysAgo * 86'400'000.0;
            found.push_back(r);
        }
        done(std::move(found));
    };
    auto shootPanel = [](QWidget& panel, const char* name) {
        const QString path = QDir(outputDir).filePath(QString::fromLatin1(name));
        if (!panel.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            failed = true;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    };
    app.setSection(AppSection::analysis);
    // In the run's theme, then in the light one ("NAME-light.png"), as the panel is made in
    // the theme of the moment it opens.
    for (const auto& [panelTheme, suffix] : {std::pair {runTheme, ""}, std::pair {AppTheme(AppTheme::light), "-light"}}) {
        app.setTheme(panelTheme);
        settle(200);
        const auto shootThemed = [&, suffix = suffix](QWidget& panel, const std::string& name) { shootPanel(panel, (name + suffix + ".png").c_str()); };
        {
            SearchPanel panel(app, QStringLiteral("pdf report"), [] {}, Appearance::palette(app.theme(), app.accent()), app.accent().color());
            panel.root()->setSearcher(answer);
            panel.move(100, 60);
            panel.show();
            waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 3000);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(panel.root()->field(), &down);
            settle(400);
            shootThemed(panel, "31-search-panel");
        }
        {
            SearchPanel panel(app, QString(), [] {}, Appearance::palette(app.theme(), app.accent()), app.accent().color());
            panel.root()->setSearcher(answer);
            panel.move(100, 60);
            panel.show();
            settle(600);
            shootThemed(panel, "32-search-panel-help");
        }
        // What the panel says when the helper keeps no index, and when it cannot run at all.
        for (const auto& [notice, query, name] :
             {std::tuple{SearchOverlayState::Notice{QStringLiteral("Search index not kept: the disk is full"), false},
                         QStringLiteral("pdf report"), "32-search-panel-index-not-kept"},
              std::tuple{SearchOverlayState::Notice{QStringLiteral("Search is unavailable: kestrova-find is missing"), true},
                         QStringLiteral("report"), "32-search-panel-unavailable"}}) {
            SearchPanel panel(app, QString(), [] {}, Appearance::palette(app.theme(), app.accent()), app.accent().color());
            const bool unavailable = notice.unavailable;
            panel.root()->setSearcher([&answer, unavailable](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind,
                                                             const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> done) {
                if (unavailable) done({});
                else answer(q, scope, kind, filters, std::move(done));
            });
            panel.root()->state().setNoticeSource([notice = notice] { return notice; });
            panel.move(100, 60);
            panel.show();
            panel.root()->state().setQuery(query);
            waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 3000);
            settle(400);
            shootThemed(panel, name);
        }
        // Return on a result whose file went since the answer, and on a network mount shown by
        // its name (size and date unknown) that no longer answers: the panel stays, and says so.
        const auto nasAnswer = [h = home.home()](const QString&, const std::string&, std::optional<SearchFilterKind>, const SearchFilters&,
                                                 std::function<void(std::vector<SearchResult>)> done) {
            SearchResult notes;
            notes.path = h + "/Documents/nas setup.txt";
            notes.name = "nas setup.txt";
            notes.kind = ResultKind::document;
            notes.size = 2'300;
            notes.modifiedMS = double(QDateTime::currentMSecsSinceEpoch()) - 9 * 86'400'000.0;
            done({SearchResult::unreadMountPoint("/media/nas", "nas"), notes});
        };
        struct ReturnShot {
            QString query;
            SearchOverlayRoot::Searcher searcher;
            std::function<void(const std::string&, std::function<void(bool)>)> exists;
            bool down;  // on the second row
            int settleMs;
            const char* name;
        };
        const ReturnShot returnShots[] = {
            {QStringLiteral("pdf report"), answer,
             [](const std::string& path, std::function<void(bool)> there) { there(path.find("quarterly") == std::string::npos); }, true, 400,
             "32-search-panel-gone"},
            {QStringLiteral("nas"), nasAnswer, [](const std::string&, std::function<void(bool)>) {}, false,
             SearchOverlayRoot::kNoAnswerMs + 400, "32-search-panel-no-answer"},
        };
        for (const ReturnShot& shot : returnShots) {
            SearchPanel panel(app, shot.query, [] {}, Appearance::palette(app.theme(), app.accent()), app.accent().color());
            panel.root()->setSearcher(shot.searcher);
            SearchOverlayRoot::Services services;
            services.open = [](const std::string&) {};
            services.exists = shot.exists;
            panel.root()->setServices(services);
            panel.move(100, 60);
            panel.show();
            waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 3000);
            for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
                if (key == Qt::Key_Down && !shot.down) continue;
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(panel.root()->field(), &press);
            }
            settle(shot.settleMs);
            shootThemed(panel, shot.name);
        }
    }
    app.setTheme(runTheme);
    // The panel over the real helper and the user's index of the whole computer, when there
    // is one (a shot never builds one: that walks the whole disk): a query typed a key at a
    // time, each keystroke answered from the index, the times printed.
    if (QFileInfo::exists(QString::fromLocal8Bit(userCache) + "/Kestrova/search-index")) {
        const QByteArray shotCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", userCache);
        {
            SpotlightSearcher searcher(QStringLiteral(KESTROVA_FIND_PATH));
            SearchPanel panel(app, QString(), [] {}, QApplication::palette(), app.accent().color());
            panel.root()->setSearcher([&searcher](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind,
                                                  const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> done) {
                searcher.search(q, scope, kind, filters, std::move(done));
            });
            panel.move(100, 60);
            panel.show();
            settle(400);
            for (const QChar c : QStringLiteral("kestrova")) {
                QElapsedTimer typed;
                typed.start();
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(panel.root()->field(), &key);
                const bool answered = waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 10000);
                std::printf("search panel over /: \"%s\" %s in %lld ms\n", qPrintable(panel.root()->field()->text()),
                            answered ? "answered" : "not answered", static_cast<long long>(typed.elapsed()));
            }
            settle(400);
            shootPanel(panel, "33-search-panel-computer.png");
        }
        // A file made a second before the panel opens: the first answer is the index's as it
        // was; the refresh the opening starts ends, and the shown query is asked again. Then
        // the files over 100 MB, answered from the index's sizes.
        {
            const std::string freshName = "kestrova-made-before-opening-" + std::to_string(::getpid()) + ".txt";
            const std::string fresh = "/tmp/" + freshName;
            if (FILE* made = std::fopen(fresh.c_str(), "w")) std::fclose(made);
            SpotlightSearcher searcher(QStringLiteral(KESTROVA_FIND_PATH));
            SearchPanel panel(app, QString(), [] {}, QApplication::palette(), app.accent().color());
            panel.root()->setSearcher([&searcher](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind,
                                                  const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> done) {
                searcher.search(q, scope, kind, filters, std::move(done));
            });
            QObject::connect(&searcher, &SpotlightSearcher::indexChanged, &panel.root()->state(), &SearchOverlayState::searchAgain);
            panel.move(100, 60);
            panel.show();
            QElapsedTimer opened;
            opened.start();
            searcher.refreshIndex();
            panel.root()->state().setQuery(QString::fromStdString(freshName));
            while (panel.root()->state().results().empty() && opened.elapsed() < 90000)
                waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 5000);
            std::printf("search panel over /: a file made before opening %s after %lld ms\n",
                        panel.root()->state().results().empty() ? "not found" : "found", static_cast<long long>(opened.elapsed()));
            settle(400);
            shootPanel(panel, "33-search-panel-fresh.png");
            QElapsedTimer asked;
            asked.start();
            panel.root()->state().setQuery(QStringLiteral(">100mb"));
            const bool answered = waitFor(panel.root(), &SearchOverlayRoot::searchFinished, 20000);
            std::printf("search panel over /: \">100mb\" %s in %lld ms (the panel's pause before it asks included), %zu results\n",
                        answered ? "answered" : "not answered", static_cast<long long>(asked.elapsed()),
                        panel.root()->state().results().size());
            settle(400);
            shootPanel(panel, "33-search-panel-100mb.png");
            ::unlink(fresh.c_str());
        }
        qputenv("XDG_CACHE_HOME", shotCache);
    } else {
        std::fprintf(stderr, "no index of the computer in %s: the search panel over / is not shot\n", userCache.constData());
    }
}

// The preview in both themes: an ordinary photo, a 7000 x 7000 PNG and TIFF (too large to
// decode whole: decoded scaled to the window as they are read), the start of a long text with
// its note, and the details of a file with nothing to show. The window outlives a change of
// theme, as it does for a user.
void Shots::preview() {
    test::TempDir pictures;
    const std::string photo = pictures / "Lake at dusk.jpg";
    const std::string large = pictures / "Lake at dusk, 7000 x 7000.png";
    const std::string largeTiff = pictures / "Lake at dusk, 7000 x 7000.tiff";
    QElapsedTimer made;
    made.start();
    {
        const QImage big = paintLandscape(QSize(7000, 7000));
        QImageWriter tiff(QString::fromStdString(largeTiff), "tiff");
        tiff.setCompression(1);  // LZW
        if (!paintLandscape(QSize(2400, 1600)).save(QString::fromStdString(photo), "JPG", 85) ||
            !big.save(QString::fromStdString(large), "PNG", 80) || !tiff.write(big)) {
            std::fprintf(stderr, "could not write the pictures to preview\n");
            failed = true;
        }
    }
    std::printf("preview pictures made in %lld ms\n", static_cast<long long>(made.elapsed()));
    std::string notes;
    for (int line = 1; notes.size() < 300'000; ++line)
        notes += "Day " + std::to_string(line) + ": walked round the lake at dusk; the light went from pink to deep blue.\n";
    const std::string text = pictures.writeFile("Field notes.txt", notes);
    const std::string binary = pictures.writeFile("camera-firmware.bin", std::string("\x7f\0\x01\x02firmware", 12));
    QuickLookPreview& preview = QuickLookPreview::shared();
    for (const auto& [shotTheme, suffix] : {std::pair {runTheme, ""}, std::pair {AppTheme(AppTheme::light), "-light"}}) {
        app.setTheme(shotTheme);
        for (const auto& [path, name, body] : {std::tuple {photo, "38-preview-picture", "previewImage"},
                                               std::tuple {large, "38-preview-large-png", "previewImage"},
                                               std::tuple {largeTiff, "38-preview-large-tiff", "previewImage"},
                                               std::tuple {text, "38-preview-text", "previewText"},
                                               std::tuple {binary, "38-preview-details", "previewDetails"}}) {
            preview.show(path);
            // The large picture takes a while to decode: the window says it is loading.
            if (path == large && preview.isLoading()) {
                if (QWidget* shown = preview.window()) {
                    shown->layout()->activate();
                    shoot(*shown, (std::string("38-preview-loading") + suffix + ".png").c_str());
                }
            }
            while (preview.isLoading())
                if (!waitFor(&preview, &QuickLookPreview::contentShown, 20000)) break;
            settle(400);
            QWidget* const shown = preview.window();
            const QList<QWidget*> bodies = shown ? shown->findChildren<QWidget*>(QString::fromLatin1(body)) : QList<QWidget*>();
            if (std::any_of(bodies.begin(), bodies.end(), [](QWidget* w) { return !w->isHidden(); })) {
                shoot(*shown, (std::string(name) + suffix + ".png").c_str());
            } else {
                std::fprintf(stderr, "the preview of %s showed no %s\n", path.c_str(), body);
                failed = true;
            }
        }
    }
    preview.close();
    app.setTheme(runTheme);
}

// The System monitor after half a minute of a fixed, made-up history: a machine on battery
// with a steady load, a burst of downloading and a dozen busy processes.
void Shots::systemMonitor() {
    auto onBattery = std::make_shared<bool>(true);
    app.setSection(AppSection::monitor);
    settle(200);
    auto* monitor = window.findChild<MonitorView*>();
    if (monitor) {
        while (monitor->isSampling()) waitFor(monitor, &MonitorView::sampleApplied, 3000);
        auto step = std::make_shared<int>(0);
        monitor->setSampler([step, onBattery] {
            const int i = (*step)++;
            SystemMonitor::Sample s;
            // Ticks that add up to a load wandering between about 15 and 45 percent.
            const uint64_t base = uint64_t(i) * 1000;
            const uint64_t user = base * 22 / 100 + uint64_t(60 * (1 + std::sin(i / 2.5)));
            const uint64_t sys = base * 8 / 100 + uint64_t(25 * (1 + std::cos(i / 3.0)));
            s.cpu = {user, sys, base - user - sys, base};
            s.memory = {16ull << 30, 9'700'000'000ull, 1'900'000'000ull, 2'300'000'000ull, 700'000'000ull, 5'579'869'184ull};
            s.network = {i > 12 && i < 24 ? 2.6e6 + 9e5 * std::sin(i) : 42000 + 9000 * std::sin(i * 1.7),
                         18000 + 6000 * std::cos(i * 1.3)};
            if (*onBattery) s.battery = {78, false, false, true, 214, 91.3, 125, 0};
            const std::pair<const char*, double> busy[] = {
                {"Web Content", 38.4}, {"kestrova", 12.1}, {"Xorg", 7.9},   {"gnome-shell", 6.2},
                {"pipewire", 3.4},     {"code", 2.8},      {"python3", 2.1}, {"kworker/u16:2-events_unbound", 1.2},
                {"systemd-journald", 0.6}, {"NetworkManager", 0.4}, {"dbus-daemon", 0.2}, {"bash", 0.0}};
            int32_t pid = 1200;
            for (const auto& [name, cpu] : busy) {
                ProcessSample p;
                p.pid = pid++;
                p.name = name;
                p.cpuPercent = cpu;
                p.rssBytes = int64_t(40'000'000 + cpu * 21'000'000);
                s.processes.push_back(p);
            }
            return s;
        });
        monitor->setChipReader([] { return std::string("Octa-Core Processor @ 3.2GHz • 8 Cores"); });
        monitor->hide();
        monitor->show();  // reads the summary again and takes the first made-up sample
        monitor->timer()->stop();
        for (int i = 0; i < 31; ++i) {
            while (monitor->isSampling()) waitFor(monitor, &MonitorView::sampleApplied, 3000);
            monitor->refresh();
        }
        while (monitor->isSampling()) waitFor(monitor, &MonitorView::sampleApplied, 3000);
    }
    settle(300);
    shoot(window, "36-system-monitor.png");
    app.setTheme(AppTheme::light);
    settle(400);
    shoot(window, "36-system-monitor-light.png");
    // A desktop machine: no battery, no power supply the kernel reports.
    if (monitor) {
        *onBattery = false;
        monitor->refresh();
        while (monitor->isSampling()) waitFor(monitor, &MonitorView::sampleApplied, 3000);
    }
    settle(300);
    shoot(window, "36-system-monitor-no-battery-light.png");
    app.setTheme(runTheme);
    settle(400);
    shoot(window, "36-system-monitor-no-battery.png");
}

// The Screenshot rename screen after a real scan of the Screenshots folder of a home without
// user-dirs.dirs, holding real screenshots of terminals and editors, with two rows selected;
// in both themes; then after renaming those two.
void Shots::screenshotRename() {
    std::filesystem::remove(SystemPaths::configHome() + "/user-dirs.dirs");
    const std::string shots = SystemPaths::home() + "/Pictures/Screenshots";
    std::filesystem::create_directories(shots);
    for (const auto& entry : std::filesystem::directory_iterator(KESTROVA_SCREENSHOT_FIXTURES))
        if (entry.path().extension() == ".png")
            std::filesystem::copy_file(entry.path(), shots + "/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    app.setSection(AppSection::screenshotRename);
    settle(300);
    // The first scan reads five screenshots: long enough to be seen running.
    if (app.screenshots().isScreenshotScanning()) shoot(window, "35-screenshot-rename-scanning.png");
    while (app.screenshots().isScreenshotScanning())
        if (!waitFor(&app.screenshots(), &ScreenshotsState::isScreenshotScanningChanged, 120000)) break;
    auto* view = window.findChild<ScreenshotRenameView*>();
    std::set<std::string> chosen;
    if (view) {
        for (const auto& c : app.screenshots().screenshotCandidates())
            if (chosen.size() < 2) chosen.insert(c.path);
        view->setSelectedRows(chosen);
    }
    settle(600);
    shoot(window, "35-screenshot-rename.png");
    const AppTheme theme = app.theme();
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "35-screenshot-rename-light.png");
    app.setTheme(theme);
    if (view) {
        std::vector<ScreenshotCandidate> picked;
        for (const auto& c : app.screenshots().screenshotCandidates())
            if (chosen.count(c.path)) picked.push_back(c);
        app.screenshots().renameScreenshots(picked, shots);
        while (app.screenshots().isRenamingScreenshots() || app.screenshots().isScreenshotScanning())
            if (!waitFor(&app.screenshots(), &ScreenshotsState::screenshotStatusChanged, 120000)) break;
    }
    settle(600);
    shoot(window, "35-screenshot-rename-after.png");
    // A run in which one file cannot be renamed (it went away meanwhile): the summary names
    // it, and nothing is left to rename.
    if (view) {
        const std::vector<ScreenshotCandidate> rest = app.screenshots().screenshotCandidates();
        if (!rest.empty()) std::filesystem::remove(rest.front().path);
        app.screenshots().renameScreenshots(rest, shots);
        while (app.screenshots().isRenamingScreenshots() || app.screenshots().isScreenshotScanning())
            if (!waitFor(&app.screenshots(), &ScreenshotsState::screenshotStatusChanged, 120000)) break;
    }
    settle(600);
    shoot(window, "35-screenshot-rename-failed.png");
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "35-screenshot-rename-failed-light.png");
    app.setTheme(runTheme);
    // With the Screenshots folder listed, choosing Pictures lists Pictures at once: there a
    // screenshot named as KDE names them, dated by its name rather than by its copy.
    if (view) {
        const std::string pictures = SystemPaths::home() + "/Pictures";
        std::filesystem::copy_file(std::string(KESTROVA_SCREENSHOT_FIXTURES) + "/Screenshot from 2026-12-05 14-30-00.png",
                                   pictures + "/Screenshot_20261214_093000.png",
                                   std::filesystem::copy_options::overwrite_existing);
        view->setFolderChoice(ScreenshotRenameView::FolderChoice::pictures);
        while (app.screenshots().isScreenshotScanning())
            if (!waitFor(&app.screenshots(), &ScreenshotsState::isScreenshotScanningChanged, 120000)) break;
        settle(600);
        shoot(window, "35-screenshot-rename-pictures.png");
        app.setTheme(AppTheme::light);
        settle(600);
        shoot(window, "35-screenshot-rename-pictures-light.png");
        app.setTheme(runTheme);
    }
}

// Outcomes that tell of a failure, whole and in red: a move to the Trash that leaves an item
// with a long path in place (its banner over the rescan, then the Cleanup screen the rescan
// brings back) and an uninstall that leaves an application; then the sidebar with a staged
// row in a 1280 x 900 window.
void Shots::failureOutcomes() {
    test::TempDir moved;
    const std::string deep = "projects/an-old-checkout-of-the-website/build/intermediate/objects/generated";
    moved.writeFile(deep + "/bundle.js", std::string(2'000'000, 'j'));
    moved.writeFile(".cache/thumbnails/large/a.png", std::string(300'000, 't'));
    moved.writeFile(".cache/pip/wheel.whl", std::string(600'000, 'w'));
    moved.writeFile("notes.txt", std::string(4'000, 'n'));
    moved.writeFile("reports/summary.pdf", std::string(90'000, 'p'));
    const std::vector<std::string> replaced {"reports/the quarterly summary of the year before last, as it was sent.pdf",
                                             "reports/the quarterly summary of last year with every appendix attached.pdf",
                                             "reports/summary.pdf"};
    for (const std::string& relative : replaced) moved.writeFile(relative, std::string(90'000, 'p'));
    app.startScan(moved.path());
    waitForScan(app);
    auto find = [&app = app](const std::string& relative) -> FileNode* {
        FileNode* node = app.rootNode();
        for (const auto& part : std::filesystem::path(relative)) {
            FileNode* next = nullptr;
            for (FileNode* child : node ? node->children() : std::span<FileNode* const>())
                if (child->name() == part.string()) next = child;
            node = next;
        }
        return node;
    };
    for (const char* relative : {".cache", ".cache/pip", ".cache/thumbnails/large", "notes.txt"})
        if (FileNode* node = find(relative)) app.toggleStaged(node);
    if (FileNode* node = find(deep)) app.toggleStaged(node);
    for (const std::string& relative : replaced)
        if (FileNode* node = find(relative)) app.toggleStaged(node);
    std::filesystem::remove_all(moved / deep);  // gone before the move
    for (const std::string& relative : replaced) {  // other files in their places: four failures
        moved.writeFile(relative + ".new", "another file");
        std::filesystem::rename(moved / (relative + ".new"), moved / relative);
    }
    app.setSection(AppSection::cleanup);
    settle(300);
    app.sendStagedToTrash();
    while (app.isTrashingStaged())
        if (!waitFor(&app, &AppState::isTrashingStagedChanged, 20000)) break;
    settle(700);
    shoot(window, "06-banner-failure-long.png");
    waitForScan(app);
    app.dismissFlash();
    settle(600);
    shoot(window, "05-cleanup-failed.png");
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "05-cleanup-failed-light.png");
    app.setTheme(runTheme);

    test::TempDir apps;
    const std::string notes = apps.writeFile("Applications/Terminal Notes.AppImage", std::string(2'000'000, 't'));
    app.uninstaller().setApplicationFolders({apps / "Applications"});
    app.uninstaller().clearUninstallQueue();
    app.uninstaller().refreshInstalledApps();
    app.setSection(AppSection::uninstaller);
    while (app.uninstaller().isUninstallerLoading())
        if (!waitFor(&app.uninstaller(), &UninstallerState::isUninstallerLoadingChanged, 60000)) break;
    for (const UninstallableApp& listed : app.uninstaller().installedApps()) app.uninstaller().toggleUninstall(listed);
    // Replaced since it was listed: the uninstall leaves it and says why.
    apps.writeFile("Applications/new", "another file");
    std::filesystem::rename(apps / "Applications/new", notes);
    app.uninstaller().runUninstallQueue();
    while (app.uninstaller().isUninstalling())
        if (!waitFor(&app.uninstaller(), &UninstallerState::isUninstallingChanged, 60000)) break;
    settle(600);
    shoot(window, "22-uninstaller-failed.png");
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "22-uninstaller-failed-light.png");
    app.setTheme(runTheme);

    waitForScan(app);
    if (FileNode* node = find("reports/summary.pdf")) app.toggleStaged(node);
    const QSize usual = window.size();
    window.resize(1280, 900);
    app.setSection(AppSection::analysis);
    settle(800);
    shoot(window, "37-sidebar-1280x900-staged.png");
    app.setTheme(AppTheme::light);
    settle(600);
    shoot(window, "37-sidebar-1280x900-staged-light.png");
    app.setTheme(runTheme);
    window.resize(usual);
    if (FileNode* node = find("reports/summary.pdf")) app.unstage(node);
}

// The Tag rules screen after a run: three rules (one switched off), the summary and the
// matched files; then the rule editor open on the first rule.
void Shots::tagRules() {
    test::TempDir tagged;
    auto blob = [](size_t n, char c) { return std::string(n, c); };
    tagged.writeFile("Documents/Invoices/invoice-2024-03.pdf", blob(2'400'000, 'p'));
    tagged.writeFile("Documents/Invoices/invoice-2024-04.pdf", blob(1'900'000, 'p'));
    tagged.writeFile("Documents/Invoices/receipt-april.pdf", blob(450'000, 'p'));
    tagged.writeFile("Documents/Contracts/lease.pdf", blob(820'000, 'p'));
    tagged.writeFile("Downloads/installer.iso", blob(7'600'000, 'i'));
    tagged.writeFile("Downloads/archive.zip", blob(3'200'000, 'z'));
    tagged.writeFile("Movies/holiday.mov", blob(9'100'000, 'm'));
    tagged.writeFile("Projects/notes.md", blob(12'000, 'n'));
    app.startScan(tagged.path());
    waitForScan(app);
    auto make = [](const char* name, const char* tag, TagColor color, bool enabled, bool matchAny,
                   std::vector<TagCondition> conditions) {
        TagRule r;
        r.name = name;
        r.tagName = tag;
        r.tagColor = color;
        r.isEnabled = enabled;
        r.matchAny = matchAny;
        r.conditions = std::move(conditions);
        return r;
    };
    TagsState& tags = app.tags();
    while (!tags.tagRules().empty()) tags.deleteTagRule(tags.tagRules().front());
    const TagRule invoices = make("Invoices", "Finance", TagColor::green, true, false,
                                  {TagCondition::make(TagConditionType::extensionIs, "pdf"),
                                   TagCondition::make(TagConditionType::folderContains, "invoices")});
    tags.addTagRule(invoices);
    tags.addTagRule(make("Big downloads", "Large", TagColor::orange, true, true,
                         {TagCondition::make(TagConditionType::sizeGT, "3 MB"),
                          TagCondition::make(TagConditionType::extensionIs, "iso")}));
    tags.addTagRule(make("Notes", "Text", TagColor::purple, false, false,
                         {TagCondition::make(TagConditionType::filenameEndsWith, ".md")}));
    app.setSection(AppSection::tagging);
    settle(300);
    tags.runTagScan();
    while (tags.isTagScanRunning()) waitFor(&tags, &TagsState::isTagScanRunningChanged, 3000);
    settle(600);
    shoot(window, "33-tag-rules.png");

    if (auto* view = window.findChild<TagRulesView*>()) {
        view->editRule(invoices);
        settle(600);
        if (TagRuleEditor* editor = view->editor()) {
            const QString path = QDir(outputDir).filePath(QStringLiteral("34-tag-rule-editor.png"));
            if (editor->grab().save(path)) {
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                failed = true;
            }
            // The colour menu opened over the editor: each colour's dot and name.
            if (auto* colours = editor->findChild<QComboBox*>(QStringLiteral("colorMenu"))) {
                colours->showPopup();
                settle(400);
                shoot(*colours->view()->window(), "34-tag-rule-editor-colours.png");
                colours->hidePopup();
            }
            editor->reject();
            settle(200);
        }
    }
}

// Every view over a real scan of /usr, then every screen, in both themes, at the window's
// usual size and at its smallest: what a user sees on a real tree, not on a fixture.
void Shots::usrInEveryViewAndScreen() {
    if (!std::filesystem::is_directory("/usr")) return;
    app.setSection(AppSection::analysis);
    app.setSizeMode(SizeMode::disk);
    app.startScan("/usr");
    waitForScan(app);
    app.setInspectorVisible(true);
    const QSize usual = window.size();
    auto slug = [](QString title) { return title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')); };
    for (AppTheme shotTheme : {AppTheme::dark, AppTheme::light}) {
        app.setTheme(shotTheme);
        const QString themeName = shotTheme.colorScheme() == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const auto& [size, sizeName] : {std::pair {usual, "usual"}, std::pair {window.minimumSize(), "min"}}) {
            window.resize(size);
            app.setSection(AppSection::analysis);
            for (VisualizerType type : VisualizerType::allCases()) {
                app.setVisualizer(type);
                settle(1200);
                const QString name = QStringLiteral("40-usr-%1-%2-%3.png").arg(slug(type.title()), QLatin1String(sizeName), themeName);
                shoot(window, name.toUtf8().constData());
            }
            for (AppSection section : AppSection::allCases()) {
                if (section == AppSection::analysis) continue;
                app.setSection(section);
                settle(800);
                const QString name = QStringLiteral("41-screen-%1-%2-%3.png").arg(section.rawValue(), QLatin1String(sizeName), themeName);
                shoot(window, name.toUtf8().constData());
            }
        }
    }
    window.resize(usual);
    app.setSection(AppSection::analysis);
    app.setTheme(runTheme);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the mounts the shots make stay in this process.
    test::enterPrivateMountNamespace();
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [light|dark]\n", argv[0]);
        return 2;
    }
    // Every shot in one theme when one is named (both themes are looked at), else the desktop's
    // until the light-theme shot, and dark from there on.
    const std::optional<AppTheme> theme = argc > 2 ? AppTheme::fromRawValue(QString::fromLocal8Bit(argv[2])) : std::nullopt;
    outputDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputDir);

    QByteArray userCache = qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") ? qgetenv("HOME") + "/.cache" : qgetenv("XDG_CACHE_HOME");
    test::ScopedHome home;
    test::TempDir data;
    makeFixture(data);

    AppState app;
    if (theme) app.setTheme(*theme);
    MainWindow window(app);
    window.show();
    Shots shots(app, window, home, data, theme.value_or(AppTheme::dark), std::move(userCache));

    shots.welcome();
    shots.scanProgress();
    shots.treemapAndInspector();
    shots.settings();
    shots.cleanupStaged();
    shots.banners();
    shots.lightTheme();
    shots.duplicates();
    shots.scanErrorWithALongPath();
    shots.smallestWindow();
    shots.folderChooser();
    shots.treemapOfAWideFolder();
    shots.listViews();
    shots.breadcrumbs();
    shots.quickWins();
    shots.uninstaller();
    shots.devCacheCleaner();
    shots.folderSearch();
    shots.canvasViews();
    shots.snapshots();
    shots.searchPanel();
    shots.preview();
    shots.systemMonitor();
    shots.screenshotRename();
    shots.failureOutcomes();
    shots.tagRules();
    shots.usrInEveryViewAndScreen();

    return failed ? 1 : 0;
}
