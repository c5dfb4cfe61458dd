/*
 * Builds the Cleanup screen on a ToolPage. It has a move button in the header and, above the
 * pages, a progress block and a scrolling outcome text. The pages are an empty state or a list
 * backed by StagedItemsModel, with a footer total below. refresh() rewrites every widget from
 * AppState and runs on each staging, trashing, progress and status signal, so the widgets keep
 * nothing that refresh did not write. A row's remove click becomes a queued unstage, and the move
 * goes through the replaceable confirm_ callback before AppState::sendStagedToTrash. fitResult
 * matches the outcome area to its wrapped text, and is driven by refresh and by viewport resizes
 * seen in eventFilter.
 */
#include "screens/cleanup/CleanupView.h"

#include "widgets/RoundedPanel.h"

#include "core/scan/ByteFormatter.h"
#include "screens/cleanup/StagedItemDelegate.h"
#include "screens/cleanup/StagedItemsModel.h"
#include "widgets/ActionButton.h"
#include "widgets/Divider.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/TrashConfirmation.h"
#include "widgets/ThemedStyleSheet.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Colour of the empty state's checkmark.
const QColor kGreen(48, 209, 88);

// A slim bar in the accent colour on a faint track.
class SlimProgressBar : public QProgressBar {
public:
    // The accent is a callback rather than a colour, so each paint uses the current accent. The
    // 0..1000 range gives refresh() per-mille steps: progress 0.4567 becomes value 457.
    SlimProgressBar(std::function<QColor()> accent, QWidget* parent) : QProgressBar(parent), accent_(std::move(accent)) {
        setTextVisible(false);
        setFixedHeight(6);
        setRange(0, 1000);
    }

protected:
    // Paints the whole bar itself instead of the style's bar: the track first, then the filled
    // part over it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The track is the window text colour at 10% alpha, so it follows light and dark palettes.
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.1f);
        const QRectF r(rect());
        p.setBrush(track);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // An empty range gives 0 instead of dividing by zero; value 250 in 0..1000 gives 0.25.
        const double fraction = maximum() > minimum() ? double(value() - minimum()) / (maximum() - minimum()) : 0;
        // At zero only the track shows, with no stub of fill at the left end.
        if (fraction <= 0) return;
        p.setBrush(accent_());
        // The fill is at least as wide as it is high, so a tiny fraction still draws a round cap:
        // on a 200×6 bar, 0.01 gives 2 px, raised to 6.
        p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * fraction), r.height()), r.height() / 2,
                          r.height() / 2);
    }

private:
    std::function<QColor()> accent_;
};


}  // namespace

CleanupView::CleanupView(AppState& app, QWidget* parent)
    : ToolPage(QStringLiteral("trash"), tr("Staged cleanup"), parent), app_(app) {
    // Reads app_ each time it is called, so the bar and the delegate follow accent changes with
    // just a repaint.
    auto accent = [this] { return app_.accent().color(); };
    setRowSpacing(14);

    // The label stays empty until refresh() puts the staged count in it.
    moveButton_ = new ActionButton(QString(), QStringLiteral("trash.fill"), ActionButton::Kind::destructive,
                                   ActionButton::ControlSize::regular, this);
    moveButton_->setObjectName(QStringLiteral("moveToTrashButton"));
    connect(moveButton_, &QPushButton::clicked, this, &CleanupView::requestMoveToTrash);
    header()->addWidget(moveButton_);

    // Progress of a running move.
    progressBlock_ = new QWidget(this);
    progressBlock_->setObjectName(QStringLiteral("trashProgress"));
    auto* progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(8, 0, 8, 6);
    progress->setSpacing(6);
    // The block sits above the pages and is shown by refresh() only while a move runs.
    progressBar_ = new SlimProgressBar(accent, progressBlock_);
    progress->addWidget(progressBar_);
    status_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, progressBlock_);
    status_->setObjectName(QStringLiteral("trashStatus"));
    status_->setElideMode(Qt::ElideRight);
    progress->addWidget(status_);
    addRowAbovePages(progressBlock_);

    // What the last move came to, whole, and in red when something stayed: every item that stayed
    // on lines of its own, wrapped to the width and never cut, scrolled when there are more than
    // a few. The rescan that ends the move takes this screen away for its length; the text is
    // here again when it returns, and stays until the next move starts.
    result_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, this);
    result_->setObjectName(QStringLiteral("trashResult"));
    result_->setWordWrap(true);
    result_->setContentsMargins(8, 0, 8, 0);
    // The Ignored horizontal policy lets the label take the scroll area's width instead of
    // widening it. heightForWidth lets fitResult ask how tall the wrapped text is.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    result_->setSizePolicy(wrapping);
    resultArea_ = new QScrollArea(this);
    resultArea_->setObjectName(QStringLiteral("trashResultArea"));
    resultArea_->setWidget(result_);
    result_->setAutoFillBackground(false);  // which setWidget() turned on: the page shows through
    resultArea_->setWidgetResizable(true);
    resultArea_->setFrameShape(QFrame::NoFrame);
    // Text wraps instead of scrolling sideways, so only vertical scrolling happens.
    resultArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultArea_->setFocusPolicy(Qt::NoFocus);
    resultArea_->viewport()->setAutoFillBackground(false);
    resultArea_->setAutoFillBackground(false);
    // A viewport resize changes the wrap width and so the text's height; eventFilter refits on it.
    resultArea_->viewport()->installEventFilter(this);
    addRowAbovePages(resultArea_);

    // Content: the empty state or the list.
    const Page empty = addPage(QStringLiteral("emptyState"));
    emptyState_ = empty.widget;
    empty.column->addStretch(1);
    auto* check = new SymbolView(QStringLiteral("checkmark.circle"), 46, TextLabel::Tone::primary, emptyState_);
    check->setColor(kGreen);
    empty.column->addWidget(check, 0, Qt::AlignHCenter);
    auto* nothing = new TextLabel(tr("Nothing staged yet"), Typography::font(Typography::Style::callout),
                                  TextLabel::Tone::primary, emptyState_);
    empty.column->addWidget(nothing, 0, Qt::AlignHCenter);
    auto* howTo = new TextLabel(tr("Right-click any folder or file in Analysis and choose “Stage for Cleanup”. Review the "
                                   "list, then trash it in one move — nothing is ever deleted in the background."),
                                Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, emptyState_);
    howTo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    howTo->setWrapWidth(420);
    empty.column->addWidget(howTo, 0, Qt::AlignHCenter);
    empty.column->addStretch(1);

    // Holds the list page, which refresh() switches to whenever something is staged or a move
    // runs.
    listPanel_ = new RoundedPanel(10, 0.035, 0.07, pages());  // the inset panel the list sits on
    auto* panel = new QVBoxLayout(listPanel_);
    panel->setContentsMargins(4, 4, 4, 4);
    // The model reads the staged nodes from app_ itself; this view only picks the page and the
    // texts.
    model_ = new StagedItemsModel(app_, this);
    list_ = new QTreeView(listPanel_);
    list_->setObjectName(QStringLiteral("stagedList"));
    list_->setModel(model_);
    auto* delegate = new StagedItemDelegate(accent, list_);
    list_->setItemDelegate(delegate);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    // Rows cannot be selected; the only row action is the delegate's remove request.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    // With mouse tracking the view gets mouse moves with no button held, which the delegate's
    // hover needs.
    list_->setMouseTracking(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    ThemedStyleSheet::set(list_, QStringLiteral("QTreeView { background: transparent; }"));
    list_->setAccessibleName(tr("Staged items"));
    panel->addWidget(list_);
    pages()->addWidget(listPanel_);
    // Clicks come from inside the view's own event handling; the list changes once that is over.
    connect(delegate, &StagedItemDelegate::removeRequested, this, [this](int row) {
        // The row is turned into a node now, while the model still matches the clicked row. A row
        // with no node does nothing.
        const NodeRef ref = model_->nodeAt(row);
        if (!ref) return;
        // The ref is captured by value, so the queued call still names the clicked node after the
        // list has changed.
        QMetaObject::invokeMethod(this, [this, ref] { app_.unstage(ref.node); }, Qt::QueuedConnection);
    });
    addRowBelowPages(new Divider(Qt::Horizontal, this));

    // Footer: the total.
    auto* footerRow = new QWidget(this);
    auto* footer = new QHBoxLayout(footerRow);
    footer->setContentsMargins(8, 0, 8, 8);
    footer->addWidget(new TextLabel(tr("Total staged space on disk"), Typography::font(Typography::Style::body),
                                    TextLabel::Tone::primary, this));
    footer->addStretch(1);
    total_ = new TextLabel(QString(), Typography::font(Typography::Style::title3, Typography::Weight::regular, true),
                           TextLabel::Tone::primary, this);
    total_->setObjectName(QStringLiteral("totalStaged"));
    footer->addWidget(total_);
    addRowBelowPages(footerRow);

    // The default confirmation is the real dialog; setConfirm swaps it for tests.
    confirm_ = [this](const QString& title, const QString& message) {
        return TrashConfirmation::ask(this, tr("Move to Trash"), title, message);
    };

    // Each of these changes what refresh() shows, so all four go to the same full update.
    connect(&app_, &AppState::stagedNodesChanged, this, &CleanupView::refresh);
    connect(&app_, &AppState::isTrashingStagedChanged, this, &CleanupView::refresh);
    connect(&app_, &AppState::trashProgressChanged, this, &CleanupView::refresh);
    connect(&app_, &AppState::trashStatusChanged, this, &CleanupView::refresh);
    connect(&app_, &AppState::accentChanged, this, [this] {
        list_->viewport()->update();
        progressBar_->update();
    });
    // Shows the current state before any signal has arrived.
    refresh();
}

void CleanupView::setConfirm(Confirm confirm) {
    // An empty Confirm makes requestMoveToTrash treat every request as declined.
    confirm_ = std::move(confirm);
}

QString CleanupView::confirmationTitle() const {
    const auto n = qlonglong(app_.stagedNodes().size());
    // The plural "s" is dropped only when n is 1.
    return tr("Move %1 staged item%2 to Trash?").arg(QString::fromStdString(ByteFormatter::grouped(n))).arg(n == 1 ? QString() : QStringLiteral("s"));
}

QString CleanupView::confirmationMessage() const {
    return tr("%1 will be recoverable from the Trash.").arg(QString::fromStdString(ByteFormatter::string(app_.stagedSpace())));
}

void CleanupView::requestMoveToTrash() {
    // Nothing staged, or a move already running: another press or the shortcut is ignored.
    if (app_.stagedNodes().empty() || app_.isTrashingStaged()) return;
    QPointer<CleanupView> self(this);
    // A missing callback counts as a refusal.
    const bool confirmed = confirm_ && confirm_(confirmationTitle(), confirmationMessage());
    // The dialog runs its own event loop: the screen may be gone, or the list emptied, by now.
    if (!self || !confirmed || app_.stagedNodes().empty()) return;
    app_.sendStagedToTrash();
}

void CleanupView::refresh() {
    const auto& staged = app_.stagedNodes();
    const bool trashing = app_.isTrashingStaged();

    moveButton_->setText(tr("Move %1 to Trash").arg(QString::fromStdString(ByteFormatter::grouped(int64_t(staged.size())))));
    // Ctrl+Backspace goes with the button, so it does nothing while the button is hidden. Set
    // after the text, since a new button text replaces the shortcut with the text's mnemonic.
    moveButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    moveButton_->setVisible(!staged.empty());
    moveButton_->updateGeometry();

    progressBlock_->setVisible(trashing);
    // Progress is clamped to 0..1 before scaling, so 1.2 shows as a full bar (1000), not an
    // out-of-range value.
    progressBar_->setValue(int(std::lround(std::clamp(app_.trashProgress(), 0.0, 1.0) * 1000)));
    // While a status exists it shows under the bar.
    status_->setVisible(app_.trashStatus().has_value());
    status_->setText(app_.trashStatus().value_or(QString()));
    // The same status text becomes the outcome once the move ends. While trashing, the result is
    // empty and its area hides.
    const QString result = trashing ? QString() : app_.trashStatus().value_or(QString());
    resultArea_->setVisible(!result.isEmpty());
    result_->setText(result);
    // Red tone when AppState marks the status as a failure.
    result_->setTone(app_.trashStatusIsFailure() ? TextLabel::Tone::failure : TextLabel::Tone::primary);
    result_->updateGeometry();
    // Runs after the new text is set, so the height fits the text now shown.
    fitResult();

    // The list page stays during a move even if the staged list empties, so the move is not
    // replaced by the empty state.
    pages()->setCurrentWidget(staged.empty() && !trashing ? emptyState_ : listPanel_);
    total_->setText(QString::fromStdString(ByteFormatter::string(app_.stagedSpace())));
}

bool CleanupView::eventFilter(QObject* watched, QEvent* event) {
    // The width the text wraps to decides how high it is.
    if (watched == resultArea_->viewport() && event->type() == QEvent::Resize) fitResult();
    // Events still go to the base class's filter after the refit.
    return ToolPage::eventFilter(watched, event);
}

void CleanupView::fitResult() {
    // As high as the whole text, up to kResultLines lines; the rest scrolls.
    const QFontMetrics metrics(result_->font());
    // For example, with a line spacing of 17 and a descent of 4, most is 6 × 17 + 4 = 106 px.
    const int most = kResultLines * metrics.lineSpacing() + metrics.descent();
    // Asks the label how tall its wrapped text is at the viewport's current width.
    const int whole = result_->heightForWidth(resultArea_->viewport()->width());
    const int height = std::min(whole, most);
    // The fixed height is set only when it differs, so resize events that leave it unchanged do
    // not touch the layout.
    if (resultArea_->height() != height) resultArea_->setFixedHeight(height);
}

}  // namespace kestrova
