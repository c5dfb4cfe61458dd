/*
 * Ranks the largest items under the scan root and shows them in a list with a painted row
 * delegate. requestRanking runs TopSizesRanking::top off the GUI thread through a runner keyed by
 * rankingKey, with the scan tree. The result replaces topItems_, totalBytes_ and itemsTree_, and
 * resets the model built over topItems_. An empty-state label covers the view only while there are
 * no items and no run is in progress. Clicking a row selects its node and also focuses it when it
 * is a folder.
 */
#include "visualisations/NodeListModel.h"
#include "visualisations/TopSizesView.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/CapsuleBar.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "visualisations/ComputingLayoutCard.h"
#include "visualisations/layout/TopSizesRanking.h"
#include "visualisations/layout/WeightBasis.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kestrova {

// One row: dot, rank, symbol, name over path, file count, share, size and the share bar.
class TopSizesView::RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(TopSizesView& view) : QStyledItemDelegate(&view), view_(view) {}

    // Every row is 400 by 40, which suits the uniform item sizes set on the list.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {400, 40}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        FileNode* node = view_.model_->node(index);
        if (!node) return;
        AppState& app = view_.app_;
        const SizeMode mode = app.sizeMode();
        // Every share and bar compares a node's weight with the ranking's total for the root.
        const int64_t total = view_.totalBytes_;
        const int64_t weight = weightBasis(*node, mode);
        const QPalette& pal = option.palette;
        const QRect r = option.rect.adjusted(10, 2, -12, -2);
        const int mid = r.center().y();
        const QColor leaf = NodeColors::leafColor(*node);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        int x = r.left();
        p->setPen(Qt::NoPen);
        p->setBrush(leaf);
        // A 9-pixel dot, vertically centred on the row.
        p->drawEllipse(QRectF(x, mid - 4.5, 9, 9));
        x += 9 + 10;

        const QFont callout = Typography::font(Typography::Style::callout, Typography::Weight::regular, true);
        p->setFont(callout);
        p->setPen(Typography::tertiary(pal));
        // The rank is 1-based: row 0 shows "1".
        p->drawText(QRect(x, r.top(), 30, r.height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(index.row() + 1));
        x += 30 + 10;
        const bool folder = node->isDirectory();
        Icons::symbol(folder ? QStringLiteral("folder") : QStringLiteral("doc"),
                      folder ? app.accent().color() : Typography::secondary(pal))
            .paint(p, QRect(x, mid - 8, 16, 16));
        x += 16 + 10;

        // From the right: bar, size, share, file count; name and path take what is left.
        int right = r.right();
        // With a total below 1 no bar is drawn, and the right edge stays where it was for the
        // columns that follow.
        if (total >= 1) {
            CapsuleBar::paint(*p, QRectF(right - barFrameWidth, r.top() + 8, barFrameWidth, r.height() - 16),
                              double(weight) / double(total), 2, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f), leaf);
            right -= int(barFrameWidth) + 10;
        }
        const QString size = QString::fromStdString(basisLabel(*node, mode));
        const int sizeWidth = QFontMetrics(callout).horizontalAdvance(size);
        p->setPen(Typography::secondary(pal));
        p->drawText(QRect(right - sizeWidth, r.top(), sizeWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, size);
        right -= sizeWidth + 10;
        const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
        p->setFont(caption);
        p->setPen(Typography::tertiary(pal));
        // The share column has a fixed width of 56 pixels.
        p->drawText(QRect(right - 56, r.top(), 56, r.height()), Qt::AlignRight | Qt::AlignVCenter, shareText(weight, total));
        right -= 56 + 10;
        // Only folders show a file count.
        if (folder) {
            const QString files = QString::fromStdString(ByteFormatter::grouped(node->fileCount())) + QStringLiteral(" files");
            const int w = QFontMetrics(caption).horizontalAdvance(files);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, files);
            right -= w + 10;
        }

        // The width is clamped at 0 for when the right-hand columns reach past the icon.
        const int width = std::max(0, right - x);
        const QFont body = Typography::font(Typography::Style::body);
        p->setFont(body);
        p->setPen(Typography::primary(pal));
        // The name sits bottom-aligned in the upper half of the row and is cut at the end.
        p->drawText(QRect(x, r.top(), width, r.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                    QFontMetrics(body).elidedText(AppState::displayPath(node->name()), Qt::ElideRight, width));
        const QFont small = Typography::font(Typography::Style::caption);
        p->setFont(small);
        p->setPen(Typography::tertiary(pal));
        // The path sits top-aligned in the lower half and is cut in the middle, so both its start
        // and its end stay visible.
        p->drawText(QRect(x, r.top() + r.height() / 2 + 2, width, r.height() / 2 - 2), Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(small).elidedText(AppState::displayPath(node->path()), Qt::ElideMiddle, width));
        p->restore();
    }

private:
    TopSizesView& view_;
};

TopSizesView::TopSizesView(AppState& app, QWidget* parent) : QWidget(parent), app_(app), runner_(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(this);
    // The model is built over topItems_, which the apply step replaces before resetting the model.
    model_ = new NodeListModel(topItems_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(*this));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(list_);

    emptyText_ = new QLabel(QStringLiteral("Scan a folder to rank the largest items."), this);
    emptyText_->setObjectName(QStringLiteral("emptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = emptyText_->palette();
    pal.setColor(QPalette::WindowText, Typography::secondary(pal));
    emptyText_->setPalette(pal);
    card_ = new ComputingLayoutCard(this);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        FileNode* node = model_->node(index);
        if (!node) return;
        app_.select(node);
        // Files are only selected; folders are also focused.
        if (node->isDirectory()) app_.focus(node);
    });
    auto rerank = [this] { requestRanking(); };
    connect(&app_, &AppState::rootNodeChanged, this, rerank);
    connect(&app_, &AppState::focusNodeChanged, this, rerank);
    connect(&app_, &AppState::sizeModeChanged, this, rerank);
    connect(&app_, &AppState::bloatFiltersChanged, this, rerank);
    // An accent change only repaints the rows.
    connect(&app_, &AppState::accentChanged, list_->viewport(), qOverload<>(&QWidget::update));
    setAccessibleName(QStringLiteral("Top sizes"));
    updateEmptyText();
}

TopSizesView::~TopSizesView() = default;

QString TopSizesView::layoutKey() const {
    // The key is the root's id (0 with no root), a hyphen, the size mode's raw value, a hyphen and
    // the bloat key.
    return QString::number(app_.rootNode() ? app_.rootNode()->id() : 0) + QLatin1Char('-') + app_.sizeMode().rawValue() +
           QLatin1Char('-') + app_.disabledBloatKey();
}

QString TopSizesView::rankingKey() const {
    const QString key = layoutKey();
    // Cuts the key at its last hyphen: "7-x-y" gives "7-x".
    return key.left(key.lastIndexOf(QLatin1Char('-')));
}

QString TopSizesView::shareText(int64_t weight, int64_t total) {
    // With a total below 1 the share is shown as a dash. A weight of 250 of 1000 gives "25.0%".
    if (total < 1) return QStringLiteral("—");
    return QString::number(double(weight) / double(total) * 100.0, 'f', 1) + QLatin1Char('%');
}

double TopSizesView::barWidth(int64_t weight, int64_t total, double frameWidth) {
    // A total below 1 gives a fill fraction of 0.
    return CapsuleBar::fillWidth(frameWidth, total >= 1 ? double(weight) / double(total) : 0.0, 2);
}

void TopSizesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestRanking();
}

void TopSizesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The label covers the whole widget so that its centred text sits in the middle.
    emptyText_->setGeometry(rect());
}

void TopSizesView::updateEmptyText() {
    emptyText_->setGeometry(rect());
    // While a ranking runs the progress card says what is happening; the empty text would be
    // drawn through it.
    emptyText_->setVisible(topItems_.empty() && !runner_.isComputing());
    // Raising the label keeps it above the list.
    emptyText_->raise();
}

void TopSizesView::requestRanking() {
    if (!isVisible()) return;
    FileNode* root = app_.rootNode();
    if (!root) return;  // the last ranking stays
    const SizeMode mode = app_.sizeMode();
    auto hidden = app_.disabledBloat();
    auto tree = app_.scanTree();
    // The ranking never depends on the focus, which ends the key: a change of focus alone keeps
    // the ranking it has rather than walking the whole scan again.
    runner_.request(
        rankingKey(), tree,
        [root, mode, hidden] {
            // The root's own weight in the same mode is stored as the total that every row's share
            // is measured against.
            return Ranking{TopSizesRanking::top(*root, mode, hidden, rowLimit), weightBasis(*root, mode)};
        },
        [this, tree](Ranking&& ranking) {
            topItems_ = std::move(ranking.items);
            totalBytes_ = ranking.total;
            itemsTree_ = tree;
            model_->reset();
            // The label is refreshed because the items may have gone from none to some, or the
            // reverse.
            updateEmptyText();
            emit rankingApplied();
        },
        [this](bool busy) {
            // The label is refreshed both when a run starts and when it ends, since it is hidden
            // while one runs.
            card_->setComputing(busy);
            updateEmptyText();
        });
}

}  // namespace kestrova
