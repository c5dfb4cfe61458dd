/*
 * The side panel that details the selected node. Each refresh throws the old content away with
 * deleteLater and builds it afresh. Refreshes come from the AppState signals wired in the
 * constructor or from a palette change. The panel shows a header with icon, name and kind, then
 * statistics, the largest children, action buttons and the path, or an empty state when nothing is
 * selected. Scroll position survives a rebuild of the same node, and keyboard focus survives any
 * rebuild. The creation date is the one value read from the file system here: it goes through a
 * process-wide ReadingRun and fills its row in place when it arrives.
 */
#include "widgets/InspectorView.h"

#include "core/scan/ByteFormatter.h"
#include "core/scan/FileNode.h"
#include "core/scan/ItemMetadata.h"
#include "widgets/CapsuleBar.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Icons.h"
#include "widgets/PlatformTexts.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/RelativeDate.h"
#include "widgets/VerbatimText.h"
#include "widgets/YieldingShortcut.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "state/DisplayName.h"
#include "state/ReadingRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

// The creation-date reads of every inspector, one kind of run for the process: an inspector
// made anew (the pane is rebuilt when the section changes) knows the read one before it left
// waiting on a mount that does not answer, and starts no second thread there.
ReadingRun& createdDateReads() {
    // The QPointer turns null if the run is deleted, and a later call then makes a new one.
    // Parented to the application, the run outlives every inspector.
    static QPointer<ReadingRun> reads;
    if (!reads) reads = new ReadingRun(QString(), QCoreApplication::instance());
    return *reads;
}

using Style = Typography::Style;
using Weight = Typography::Weight;

// At most this many of a folder's children are listed under "Largest inside".
constexpr int kLargestRows = 9;
constexpr int kLabelWidth = 96;
constexpr int kHeaderIcon = 44;

QString decoded(std::string_view bytes) {
    return DisplayName::of(bytes);
}

// Multiplies rather than sets the alpha, so a colour that is already translucent fades further:
// alpha 0.5 scaled by 0.12 gives 0.06.
QColor scaledAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// The desktop's green, a little brighter on dark backgrounds as system greens are.
QColor systemGreen(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 167, 69);
}

// Both roles are set so the colour holds whichever of them the widget paints its text with.
void setForeground(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

QLabel* makeInspectorLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // PlainText shows a file name that contains markup characters literally, instead of letting
    // QLabel take it for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setForeground(label, color);
    return label;
}

// A hairline between the parts of the panel.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), scaledAlpha(Typography::primary(palette()), 0.12));
    }
};

// The labels of the statistics, for the width of their column.
const QStringList& statLabels() {
    // Every label passed to statRow belongs here, or a longer one could be cut by the fixed
    // column.
    static const QStringList labels{"Size", "Size on disk", "Saved by FS", "Folders", "Files",
                                    "Share of parent", "Modified", "Created"};
    return labels;
}

// The label column: 96 points, or wider where the interface font needs it to show a whole label.
int labelColumnWidth() {
    const QFontMetrics metrics(Typography::font(Style::callout));
    int widest = 0;
    for (const QString& label : statLabels()) widest = std::max(widest, metrics.horizontalAdvance(label));
    // A widest label of 110 pixels gives a 112-pixel column; a widest of 80 keeps the 96 minimum.
    return std::max(kLabelWidth, widest + 2);
}

// One line of the statistics: a label in a fixed column, then the value.
QWidget* statRow(const QString& label, const QString& value, const QColor& labelColor, const QColor& valueColor,
                 QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("statRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont font = Typography::font(Style::callout);
    QLabel* name = makeInspectorLabel(label, font, labelColor, row);
    name->setObjectName(QStringLiteral("statLabel"));
    // Every row gets the same width, so values line up in one column down the statistics.
    name->setFixedWidth(labelColumnWidth());
    QLabel* shown = makeInspectorLabel(value, font, valueColor, row);
    shown->setObjectName(QStringLiteral("statValue"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Baseline alignment keeps label and value on one text line, and the trailing stretch holds
    // both at the left.
    layout->addWidget(name, 0, Qt::AlignLeft | Qt::AlignBaseline);
    layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignBaseline);
    layout->addStretch(1);
    return row;
}

// One of the largest items of a folder: rank, name, size and a bar against the largest; a click
// selects it (and zooms into a folder).
class LargestRow : public QAbstractButton {
public:
    // The row keeps a reference to the node, so it lives only as long as the panel content built
    // from that tree. rootNodeChanged rebuilds that content.
    LargestRow(FileNode& child, int rank, int64_t maxBytes, QWidget* parent) : QAbstractButton(parent), child_(child) {
        setObjectName(QStringLiteral("largestRow"));
        setCursor(Qt::PointingHandCursor);
        // Tab gives the row focus; a click does not.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(VerbatimText::forToolTip(AppState::displayPath(child.path())));
        setAccessibleName(decoded(child.name()));
        setAccessibleDescription(QString::fromStdString(child.formattedBytes()));

        const QPalette pal = palette();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 1, 4, 1);
        row->setSpacing(8);
        QLabel* rankLabel = makeInspectorLabel(QString::number(rank), Typography::font(Style::caption2, Weight::regular, true),
                                      Typography::tertiary(pal), this);
        rankLabel->setObjectName(QStringLiteral("largestRank"));
        rankLabel->setFixedWidth(16);
        rankLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(rankLabel, 0, Qt::AlignVCenter);

        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* name = new ElidedLabel(this);
        name->setObjectName(QStringLiteral("largestName"));
        name->setTextInteractionFlags(Qt::NoTextInteraction);
        name->setFont(Typography::font(Style::caption));
        setForeground(name, Typography::primary(pal));
        name->setFullText(decoded(child.name()));
        QLabel* size = makeInspectorLabel(QString::fromStdString(child.formattedBytes()),
                                 Typography::font(Style::caption, Weight::regular, true), Typography::secondary(pal), this);
        size->setObjectName(QStringLiteral("largestSize"));
        line->addWidget(name, 1);
        line->addSpacing(4);
        line->addWidget(size);
        column->addLayout(line);
        bar_ = new CapsuleBar(4, this);
        bar_->setTrackColor(scaledAlpha(Typography::primary(pal), 0.08));
        bar_->setFillColor(NodeColors::leafColor(child));
        // The bar is relative to the largest child: a 250-byte child under a 1,000-byte largest
        // fills 0.25, and the largest child itself fills the whole bar.
        bar_->setFraction(double(child.scannedBytes()) / double(maxBytes));
        bar_->setMinimumFill(2);
        column->addWidget(bar_);
        row->addLayout(column, 1);

        // The row is one button: its parts let every click through to it.
        for (QWidget* part : findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    FileNode& node() const { return child_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn at rest. A hovered, pressed or focused row gets a faint rounded fill,
        // twice as strong while pressed.
        if (!underMouse() && !isDown() && !hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(scaledAlpha(Typography::primary(palette()), isDown() ? 0.10 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    void enterEvent(QEnterEvent* event) override {
        // paintEvent depends on underMouse(), so entering and leaving must schedule a repaint.
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    FileNode& child_;
    CapsuleBar* bar_ = nullptr;
};

// Centres a widget in a full-width row while it keeps its natural width.
QWidget* centred(QWidget* widget, QWidget* parent) {
    // Stretches on both sides keep the widget centred at its natural width.
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    widget->setParent(box);
    layout->addWidget(widget);
    layout->addStretch(1);
    return box;
}

}  // namespace

InspectorView::InspectorView(AppState& app, QWidget* parent)
    : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("inspector"));
    // A click in the panel takes the keyboard from a button elsewhere, which would keep Space.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("inspectorScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    layout->addWidget(scroll_);

    // Space previews wherever the focus is in the window while the panel shows an item; a
    // focused button is pressed by it instead, as everywhere else.
    quickLookShortcut_ = new YieldingShortcut(QKeySequence(Qt::Key_Space), this);
    quickLookShortcut_->setObjectName(QStringLiteral("quickLookShortcut"));
    connect(quickLookShortcut_, &QShortcut::activated, this, &InspectorView::quickLook);

    // Each of these can change what the panel shows or the colours baked into its rows, so each
    // rebuilds the whole content.
    connect(&app_, &AppState::selectedNodeChanged, this, &InspectorView::refresh);
    connect(&app_, &AppState::stagedNodesChanged, this, &InspectorView::refresh);
    connect(&app_, &AppState::rootNodeChanged, this, &InspectorView::refresh);
    connect(&app_, &AppState::accentChanged, this, &InspectorView::refresh);
    connect(&app_, &AppState::paletteChanged, this, &InspectorView::refresh);

    // changeEvent ignores palette changes until this point, since refresh needs scroll_ and the
    // shortcut made above.
    ready_ = true;
    refresh();
}

InspectorView::~InspectorView() = default;

QSize InspectorView::sizeHint() const {
    return {280, 480};
}

void InspectorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are baked into the rows, so a new theme rebuilds them.
    if (ready_ && event->type() == QEvent::PaletteChange) refresh();
}

void InspectorView::refresh() {
    FileNode* node = app_.selectedNode();
    // Space does nothing while no item is shown.
    quickLookShortcut_->setEnabled(node != nullptr);

    // The keyboard stays in the panel across a rebuild (Space keeps previewing), on the same
    // control where there is one of that name.
    QWidget* focused = QApplication::focusWidget();
    // Only focus inside the panel is carried over; focus elsewhere in the window is left alone.
    const bool hadFocus = focused && isAncestorOf(focused);
    const QString focusedName = hadFocus ? focused->objectName() : QString();

    // Rows may be rebuilt from inside one of their own clicks, so the old ones go later.
    if (emptyState_) {
        // Taken out of the layout now, so the layout stops reserving its space before the deferred
        // deletion runs.
        layout()->removeWidget(emptyState_);
        emptyState_->hide();
        emptyState_->deleteLater();
        emptyState_ = nullptr;
    }
    // Read before the old content is taken out, while it still holds the old position.
    const int keptScroll = scroll_->verticalScrollBar()->value();
    // takeWidget hands ownership back, so the old content has to be deleted here, and it is
    // deleted later for the reason above.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }

    if (!node) {
        // Forgetting the shown node makes the next selection count as new, so it opens scrolled to
        // the top.
        shownID_.reset();
        scroll_->hide();
        emptyState_ = buildEmptyState();
        layout()->addWidget(emptyState_);
        emptyState_->show();
        if (hadFocus) setFocus(Qt::OtherFocusReason);
        return;
    }
    // True when the item already shown is rebuilt (staging it, or an accent or palette change).
    // False when the selection moved.
    const bool sameNode = shownID_ == node->id();
    shownID_ = node->id();
    QWidget* details = buildDetails(*node);
    scroll_->setWidget(details);
    details->show();
    scroll_->show();
    // Staging the shown item redraws the panel; the reader stays where they were.
    if (sameNode) scroll_->verticalScrollBar()->setValue(keptScroll);
    if (hadFocus) {
        // With focus on "stageButton", the rebuilt "stageButton" takes it back. If no control of
        // that name exists, or it takes no focus, the panel itself takes focus.
        QWidget* again = focusedName.isEmpty() ? nullptr : details->findChild<QWidget*>(focusedName);
        if (again && again->focusPolicy() != Qt::NoFocus) again->setFocus(Qt::OtherFocusReason);
        else setFocus(Qt::OtherFocusReason);
    }
}

QWidget* InspectorView::buildEmptyState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("inspectorEmpty"));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    layout->addStretch(1);
    const QPalette pal = palette();
    auto* symbol = new QLabel(box);
    symbol->setPixmap(Icons::symbol(QStringLiteral("info.circle"), Typography::tertiary(pal)).pixmap(34, 34));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    QLabel* title = makeInspectorLabel(QStringLiteral("Nothing selected"), Typography::font(Style::body), Typography::secondary(pal), box);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    QLabel* hint = makeInspectorLabel(QStringLiteral("Click anything in a visualisation to inspect it here."),
                             Typography::font(Style::caption), Typography::tertiary(pal), box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(200);
    // A layout that centres a widget gives it its plain size hint, one line high: the wrapped
    // lines' height is asked for here, at the width the hint has.
    hint->setMinimumHeight(hint->heightForWidth(hint->width()));
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

QWidget* InspectorView::buildDetails(FileNode& node) {
    const QPalette pal = palette();
    // No parent yet: setWidget in refresh makes the scroll area its owner.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("inspectorContent"));
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    // Header: icon, name, kind.
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("inspectorIcon"));
    icon->setFixedSize(kHeaderIcon, kHeaderIcon);
    QIcon image = NodeColors::icon(node);
    if (image.isNull()) {
        // Without an icon theme the kind's own symbol stands in, in the item's colour.
        const QString symbol = node.isDirectory() ? QStringLiteral("folder.fill")
                               : node.isSymbolicLink() ? QStringLiteral("link")
                                                       : QStringLiteral("doc.fill");
        image = Icons::symbol(symbol, NodeColors::leafColor(node));
    }
    icon->setPixmap(image.pixmap(kHeaderIcon, kHeaderIcon));
    headerRow->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = new ElidedLabel(header);
    name->setObjectName(QStringLiteral("inspectorName"));
    name->setMaxLines(2);
    name->setFont(Typography::font(Style::headline));
    setForeground(name, Typography::primary(pal));
    name->setFullText(decoded(node.name()));
    titles->addWidget(name);
    // The folder test comes first, so a node reporting both directory and link reads "Folder".
    const QString kind = node.isDirectory() ? QStringLiteral("Folder")
                         : node.isSymbolicLink() ? QStringLiteral("Symbolic Link")
                                                 : QStringLiteral("File");
    QLabel* kindLabel = makeInspectorLabel(kind, Typography::font(Style::caption), Typography::secondary(pal), header);
    kindLabel->setObjectName(QStringLiteral("inspectorKind"));
    titles->addWidget(kindLabel);
    titles->addStretch(1);
    headerRow->addLayout(titles, 1);
    layout->addWidget(header);
    // An empty note adds no row.
    if (const QString note = AppState::notScannedNote(node); !note.isEmpty()) {
        QLabel* notScanned = makeInspectorLabel(note, Typography::font(Style::caption), Typography::secondary(pal), content);
        notScanned->setObjectName(QStringLiteral("inspectorNotScanned"));
        notScanned->setWordWrap(true);
        layout->addWidget(notScanned);
    }

    layout->addWidget(new Divider(content));
    layout->addWidget(buildStatistics(node, content));
    layout->addWidget(new Divider(content));
    layout->addWidget(buildActions(node, content));

    auto* path = new ElidedLabel(content);
    path->setObjectName(QStringLiteral("inspectorPath"));
    path->setMaxLines(2);
    // Middle elision keeps both the start of the path and the item's own name at its end.
    path->setElideMode(Qt::ElideMiddle);
    path->setFont(Typography::font(Style::caption2));
    setForeground(path, Typography::tertiary(pal));
    path->setContentsMargins(0, 4, 0, 0);
    path->setFullText(AppState::displayPath(node.path()));
    layout->addWidget(path);
    layout->addStretch(1);
    return content;
}

QWidget* InspectorView::buildStatistics(FileNode& node, QWidget* parent) {
    const QPalette pal = palette();
    const QColor label = Typography::secondary(pal);
    const QColor value = Typography::primary(pal);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inspectorStatistics"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Always logical bytes and allocated bytes, whatever basis the visualisations use.
    layout->addWidget(statRow(QStringLiteral("Size"), QString::fromStdString(node.formattedBytes()), label, value, box));
    layout->addWidget(statRow(QStringLiteral("Size on disk"), QString::fromStdString(node.formattedBytesOnDisk()),
                              label, value, box));

    // A node of 10,000 bytes with 4,096 on disk saves 5,904, shown in green. When the on-disk size
    // equals or exceeds the logical size, the row is left out.
    const int64_t saved = node.scannedBytes() - node.scannedBytesOnDisk();
    if (saved >= 1) {
        const QColor green = systemGreen(pal);
        layout->addWidget(statRow(QStringLiteral("Saved by FS"), QString::fromStdString(ByteFormatter::string(saved, 1)),
                                  scaledAlpha(green, 0.75), green, box));
    }

    if (node.isDirectory()) {
        layout->addWidget(statRow(QStringLiteral("Folders"), QString::fromStdString(ByteFormatter::grouped(node.directoryCount())), label, value, box));
        layout->addWidget(statRow(QStringLiteral("Files"), QString::fromStdString(ByteFormatter::grouped(node.fileCount())), label, value, box));
    }

    // A parent of zero bytes is skipped so the division below is never by zero. A node without a
    // parent gets no share row.
    if (FileNode* parentNode = node.parent(); parentNode && parentNode->scannedBytes() >= 1) {
        // 250 bytes of a 1,000-byte parent give "25.0%" and a bar filled to 0.25.
        const double share = double(node.scannedBytes()) / double(parentNode->scannedBytes()) * 100.0;
        auto* shareBox = new QWidget(box);
        shareBox->setObjectName(QStringLiteral("shareOfParent"));
        auto* shareLayout = new QVBoxLayout(shareBox);
        shareLayout->setContentsMargins(0, 0, 0, 0);
        shareLayout->setSpacing(3);
        shareLayout->addWidget(statRow(QStringLiteral("Share of parent"), QString::asprintf("%.1f%%", share), label,
                                       value, shareBox));
        auto* bar = new CapsuleBar(5, shareBox);
        bar->setObjectName(QStringLiteral("shareBar"));
        bar->setTrackColor(scaledAlpha(Typography::primary(pal), 0.10));
        // The bar takes the accent colour, which is why accentChanged rebuilds the panel.
        bar->setFillColor(app_.accent().color());
        bar->setFraction(share / 100.0);
        bar->setMinimumFill(3);
        shareLayout->addWidget(bar);
        layout->addWidget(shareBox);
    }

    // A node without a modification date gets no row.
    if (const std::optional<int64_t> modified = node.dateModified())
        layout->addWidget(statRow(QStringLiteral("Modified"), RelativeDate::abbreviated(*modified), label, value, box));
    // Never of a mount the scan left out, whose server may not answer.
    if (!node.isPassedOverMount()) addCreatedRow(node, layout, box);

    // largestChild is needed too: it is the reference size for the bars of the largest rows.
    if (node.isDirectory() && node.largestChild()) layout->addWidget(buildLargestInside(node, box));
    return box;
}

void InspectorView::addCreatedRow(FileNode& node, QLayout* layout, QWidget* box) {
    // The scan does not keep creation dates: read once per item shown, on a reading run that
    // nobody waits for (a status call on a mount whose server went away never returns).
    if (created_.nodeID != node.id() || created_.path != node.path()) {
        // Marked pending before the read starts, so rows built meanwhile show an ellipsis.
        created_ = CreatedDate {node.id(), node.path(), true, std::nullopt};
        // A result arriving after this inspector is gone finds a null pointer and is dropped.
        QPointer<InspectorView> self(this);
        createdDateReads().start<std::optional<int64_t>>(
            node.path(), [path = node.path()](const ReadingControl&) { return fileCreationDate(path); },
            [self](std::optional<int64_t> date) {
                if (self) self->creationDateRead(date);
            });
    }
    // A finished read that found no date adds no row at all.
    if (!created_.pending && !created_.date) return;
    const QString shown = created_.pending ? QStringLiteral("\u2026") : RelativeDate::abbreviated(*created_.date);
    QWidget* row = statRow(QStringLiteral("Created"), shown, Typography::secondary(palette()), Typography::primary(palette()), box);
    layout->addWidget(row);
    // Only a pending row is remembered, so creationDateRead can fill it in.
    if (created_.pending) createdRow_ = row;
}

void InspectorView::creationDateRead(std::optional<int64_t> created) {
    // The result is stored even when no row waits, so the next rebuild of the same item shows it
    // without reading again.
    created_.pending = false;
    created_.date = created;
    QWidget* row = createdRow_.data();
    createdRow_.clear();
    // The row is gone when the content holding it was deleted by a rebuild.
    if (!row) return;
    // Only the row changes: the panel keeps its scroll position, focus and hover.
    if (!created) row->hide();
    else if (auto* value = row->findChild<QLabel*>(QStringLiteral("statValue"))) value->setText(RelativeDate::abbreviated(*created));
}

QWidget* InspectorView::buildLargestInside(FileNode& node, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("largestInside"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(2);
    QLabel* title = makeInspectorLabel(QStringLiteral("Largest inside"), Typography::font(Style::caption, Weight::semibold),
                              Typography::secondary(palette()), box);
    layout->addWidget(title);

    // At least 1, so a largest child of zero bytes cannot make the bars divide by zero.
    const int64_t maxBytes = std::max<int64_t>(1, node.largestChild()->scannedBytes());
    const auto children = node.children();
    // Children are ranked from 1 in the order children() returns them, and no more than
    // kLargestRows of them are shown.
    const int count = int(std::min<size_t>(children.size(), kLargestRows));
    for (int i = 0; i < count; ++i) {
        FileNode* child = children[size_t(i)];
        auto* row = new LargestRow(*child, i + 1, maxBytes, box);
        // The lambda keeps a raw pointer to the child; it lives in a row that is rebuilt along
        // with the rest of the content.
        connect(row, &QAbstractButton::clicked, this, [this, child] {
            app_.select(child);
            // Folders are zoomed into as well, so the visualisations follow.
            if (child->isDirectory()) app_.focus(child);
        });
        layout->addWidget(row);
    }
    return box;
}

QWidget* InspectorView::buildActions(FileNode& node, QWidget* parent) {
    const QColor tint = Typography::primary(palette());
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inspectorActions"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A pointer the lambdas below can copy, since they outlive this call and must not hold the
    // reference parameter.
    FileNode* target = &node;

    auto addButton = [&](const QString& objectName, const QString& title, const QString& symbol) {
        auto* button = new QPushButton(Icons::symbol(symbol, tint), title);
        button->setObjectName(objectName);
        button->setIconSize(QSize(14, 14));
        // Turns off autoDefault, so none of these buttons becomes a default button that catches
        // Enter.
        button->setAutoDefault(false);
        layout->addWidget(centred(button, box));
        return button;
    };

    const bool staged = node.isStagedForTrash();
    QPushButton* stage = addButton(QStringLiteral("stageButton"),
                                   staged ? QStringLiteral("Unstage") : QStringLiteral("Stage for Cleanup"),
                                   staged ? QStringLiteral("xmark.circle") : QStringLiteral("trash"));
    // By the state's one rule, from what the scan read: never the scan root (it is what is being
    // looked at), a mount the scan passed over or a protected folder. The tooltip says why.
    stage->setEnabled(staged || app_.offersStaging(node));
    // The refusal reason is asked only for an unstaged item other than the scan root, as a NodeRef
    // into the current scan tree.
    if (!staged && &node != app_.rootNode())
        if (const std::optional<QString> refusal = app_.stagingRefusal(NodeRef {app_.scanTree(), target}))
            stage->setToolTip(*refusal);
    // The same button stages or unstages the target, whichever applies at the time it is clicked.
    connect(stage, &QPushButton::clicked, this, [this, target] { app_.toggleStaged(target); });

    QPushButton* look = addButton(QStringLiteral("quickLookButton"), QStringLiteral("Quick Look"), QStringLiteral("eye"));
    look->setToolTip(QStringLiteral("Preview with Quick Look (Space)"));
    connect(look, &QPushButton::clicked, this, &InspectorView::quickLook);

    QPushButton* reveal = addButton(QStringLiteral("revealButton"), PlatformTexts::adapt(QStringLiteral("Reveal in Finder")),
                                    QStringLiteral("magnifyingglass"));
    connect(reveal, &QPushButton::clicked, this, [this, target] { app_.revealInFinder(*target); });

    QPushButton* open = addButton(QStringLiteral("openButton"), QStringLiteral("Open"), QStringLiteral("arrow.up.forward.app"));
    connect(open, &QPushButton::clicked, this, [this, target] { app_.openInApp(*target); });
    return box;
}

void InspectorView::quickLook() {
    // Previews the current selection rather than a stored node; with nothing selected it does
    // nothing.
    if (FileNode* node = app_.selectedNode()) QuickLookPreview::shared().show(*node);
}

}  // namespace kestrova
