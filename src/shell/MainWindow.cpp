#include "shell/MainWindow.h"

#include "shell/AppActions.h"
#include "shell/Appearance.h"
#include "shell/ContentView.h"
#include "shell/FlashBanner.h"
#include "shell/WindowBackground.h"
#include "widgets/BrandMark.h"
#include "widgets/FolderChooser.h"
#include "state/AppState.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QCursor>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMenuBar>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

constexpr int kBannerMillis = 250;
// How often a change of the banner's row that the pointer held back is tried again.
constexpr int kBannerRetryMillis = 150;

// Where the widget is on the screen, and how far each list it lies in is scrolled: what the
// pointer aims at stays put while both do.
struct PointerTarget {
    QRect place;
    std::vector<std::pair<QPointer<QAbstractScrollArea>, QPoint>> scrolls;

    static PointerTarget of(QWidget* widget) {
        PointerTarget target {QRect(widget->mapToGlobal(QPoint()), QSize()), {}};
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
                target.scrolls.push_back({area, {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()}});
        return target;
    }
    bool operator==(const PointerTarget&) const = default;
};

}  // namespace

MainWindow::MainWindow(AppState& app, QWidget* parent)
    : QMainWindow(parent), app_(app), actions_(new AppActions(app, this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Kestrova"));
    setWindowIcon(BrandMark::icon());

    background_ = new WindowBackground(app_, this);
    auto* layout = new QVBoxLayout(background_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new ContentView(app_, *actions_, background_);
    layout->addWidget(content_);
    setCentralWidget(background_);

    buildMenus();
    // Shortcuts live on the window too, so they work wherever the menu bar is drawn; each
    // action is still one binding.
    addActions(actions_->all());
    installFolderChooser();

    // The smallest size is what the layouts need: the menu bar and the content's own minimum.
    QSize size = defaultSize.expandedTo(minimumSizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = openingSize(screen->availableGeometry().size(), minimumSizeHint());
    resize(size);

    connect(&app_, &AppState::themeChanged, this, &MainWindow::refreshAppearance);
    connect(&app_, &AppState::accentChanged, this, &MainWindow::refreshAppearance);
    bannerRetry_.setInterval(kBannerRetryMillis);
    connect(&bannerRetry_, &QTimer::timeout, this, &MainWindow::settleBanner);
    connect(&app_, &AppState::flashMessageChanged, this, &MainWindow::refreshFlash);
    refreshAppearance();
    refreshFlash();
}

QSize MainWindow::openingSize(QSize available, QSize minimum) {
    // The frame is not known before the window is shown; a twentieth of the room leaves space
    // for a title bar and borders.
    return defaultSize.boundedTo(available * 0.95).expandedTo(minimum);
}

MainWindow::~MainWindow() {
    // The chooser refers to this window; the state outlives it.
    app_.setFolderChooser({});
    // A banner still fading ends here, while the row it ends in is there to hide: the children
    // go after this, the banner before the animation.
    if (bannerAnimation_) {
        bannerAnimation_->stop();
        bannerAnimation_->disconnect(this);
    }
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(tr("&File"));
    file->addAction(actions_->settings());
    file->addSeparator();
    file->addAction(actions_->quit());

    QMenu* scan = bar->addMenu(tr("Scan"));
    scan->setObjectName(QStringLiteral("scanMenu"));
    scan->addAction(actions_->scanFolder());
    scan->addAction(actions_->scanHome());
    scan->addSeparator();
    scan->addAction(actions_->cancelScan());

    QMenu* search = bar->addMenu(tr("Search"));
    search->setObjectName(QStringLiteral("searchMenu"));
    search->addAction(actions_->searchEverywhere());
    search->addAction(actions_->folderSearch());

    QMenu* cleanup = bar->addMenu(tr("Cleanup"));
    cleanup->setObjectName(QStringLiteral("cleanupMenu"));
    cleanup->addAction(actions_->stageSelection());
    cleanup->addAction(actions_->showStaged());
}

void MainWindow::installFolderChooser() {
    app_.setFolderChooser([this]() -> std::optional<std::string> {
        // Opens where the last one was left: the folder it showed, only a path, listed afresh.
        if (chooserFolder_.empty()) chooserFolder_ = AppState::homePath();
        QPointer<FolderChooser> chooser = new FolderChooser(chooserFolder_, this);
        const bool accepted = chooser->exec() == QDialog::Accepted;
        // The window may have gone while the dialog ran its own event loop, and the dialog with it.
        if (!chooser) return std::nullopt;
        chooserFolder_ = chooser->folder();
        const std::string chosen = chooser->chosenPath();
        delete chooser;
        // The choice itself is only a path here: the scan, on a thread of its own, is the first
        // to look at it.
        if (!accepted || chosen.empty()) return std::nullopt;
        return chosen;
    });
}

void MainWindow::refreshAppearance() {
    Appearance::apply(app_.theme(), app_.accent());
}

void MainWindow::fitBanner() {
    banner_->setMaximumWidth(std::max(200, background_->width() - 48));
    banner_->adjustSize();
}

void MainWindow::refreshFlash() {
    if (app_.flashMessage() && !banner_) {
        // In a row of its own at the foot of the window, never over a control: only what stands
        // on the window's foot moves for it, and nothing under the pointer (settleBanner).
        QWidget* slot = content_->bannerSlot();
        banner_ = new FlashBanner(*app_.flashMessage(), [this] { app_.dismissFlash(); }, slot);
        banner_->setObjectName(QStringLiteral("FlashBanner"));
        banner_->setFailure(app_.flashIsFailure());
        slot->layout()->addWidget(banner_);
        bannerOpacity_ = new QGraphicsOpacityEffect(banner_);
        bannerOpacity_->setOpacity(0);
        banner_->setGraphicsEffect(bannerOpacity_);
        bannerAnimation_ = new QParallelAnimationGroup(this);
        bannerAnimation_->setObjectName(QStringLiteral("bannerAnimation"));
        auto* fade = new QPropertyAnimation(bannerOpacity_, "opacity", bannerAnimation_);
        fade->setDuration(kBannerMillis);
        bannerAnimation_->addAnimation(fade);
        connect(bannerAnimation_, &QAbstractAnimation::finished, this, &MainWindow::settleBanner);
    }
    if (!app_.flashMessage() && banner_ && bannerShown_) animateBanner(false);
    settleBanner();
}

void MainWindow::settleBanner() {
    bannerRetry_.stop();
    if (!banner_) return;
    QWidget* slot = content_->bannerSlot();
    const std::optional<QString>& message = app_.flashMessage();
    bool heldBack = false;
    if (message) {
        const QString oldText = banner_->text();
        const bool oldFailure = banner_->isFailure();
        auto show = [&](const QString& text, bool failure) {
            return [this, text, failure] {
                banner_->setText(text);
                banner_->setFailure(failure);
                fitBanner();
            };
        };
        // The row opens with the message, or, open already, the message is replaced in place:
        // the banner does not leave in between.
        if (!slot->isVisible()) {
            heldBack = !changeAroundPointer(
                [&] {
                    show(*message, app_.flashIsFailure())();
                    slot->show();
                },
                [&] { slot->hide(); });
        } else if (oldText != *message || oldFailure != app_.flashIsFailure()) {
            heldBack = !changeAroundPointer(show(*message, app_.flashIsFailure()), show(oldText, oldFailure));
        }
        if (slot->isVisible() && !bannerShown_) animateBanner(true);
    } else if (slot->isVisible() && bannerAnimation_->state() != QAbstractAnimation::Running) {
        // Gone from view: its row closes once that moves nothing under the pointer.
        heldBack = !changeAroundPointer([&] { slot->hide(); }, [&] { slot->show(); });
    }
    if (heldBack) bannerRetry_.start();
}

QWidget* MainWindow::controlAt(QWidget* widget) const {
    // A text or a mark passes clicks to what holds it; a backdrop takes none.
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        const bool takesClicks = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) || (w->focusPolicy() & Qt::ClickFocus) ||
                                 (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
        // The rows of a list: its viewport stands for them, with how far it is scrolled.
        const bool listRows = w->parentWidget() && qobject_cast<QAbstractScrollArea*>(w->parentWidget()) &&
                              static_cast<QAbstractScrollArea*>(w->parentWidget())->viewport() == w;
        if (takesClicks || listRows) return w;
    }
    return nullptr;
}

bool MainWindow::changeAroundPointer(const std::function<void()>& change, const std::function<void()>& undo) {
    // The control under the pointer in this window, unless another window is over it there.
    const QPoint pointer = QCursor::pos();
    const QWidget* over = QApplication::topLevelAt(pointer);
    QWidget* under = isVisible() && (!over || over == this) ? controlAt(childAt(mapFromGlobal(pointer))) : nullptr;
    QWidget* slot = content_->bannerSlot();
    // Off any control (on a label, a backdrop), or on the banner itself: nothing aimed at moves.
    if (!under || under == slot || slot->isAncestorOf(under)) {
        change();
        return true;
    }
    const QPointer<QWidget> target(under);
    const PointerTarget before = PointerTarget::of(under);
    change();
    // The layouts take the change in at once, before anything is drawn.
    content_->layout()->activate();
    if (!target || PointerTarget::of(target) == before) return true;
    undo();
    content_->layout()->activate();
    return false;
}

void MainWindow::animateBanner(bool in) {
    bannerShown_ = in;
    bannerAnimation_->stop();
    auto* fade = static_cast<QPropertyAnimation*>(bannerAnimation_->animationAt(0));
    fade->setStartValue(bannerOpacity_->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    fade->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    bannerAnimation_->start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (banner_ && bannerShown_) fitBanner();
}

}  // namespace kestrova
