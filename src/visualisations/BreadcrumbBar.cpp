#include "visualisations/BreadcrumbBar.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"
#include "state/AppState.h"
#include "visualisations/layout/WeightBasis.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr int kMarginX = 10;
constexpr int kSpacing = 4;
constexpr int kChevron = 9;
constexpr int kPadX = 3;
// Before the size text, so that the path never runs into it.
constexpr int kSizeGap = 12;
// A long name in the middle of the path is cut to this; the last one may take what is left.
constexpr int kMaxSegment = 200;
// The last segment keeps at least this much, however little room the bar has.
constexpr int kMinLast = 24;

// One folder of the path: its name in the caption font, in the accent colour when it is the
// focus. The name is drawn as it is; the button's text doubles "&" so it binds no mnemonic.
class Segment : public QAbstractButton {
public:
    explicit Segment(QWidget* parent) : QAbstractButton(parent) {
        setFont(Typography::font(Typography::Style::caption));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

    void assign(FileNode* node, const QString& name, bool current, const QColor& accent) {
        node_ = node;
        if (name != name_) {
            name_ = name;
            setText(VerbatimText::forButton(name));
            setAccessibleName(name);
        }
        current_ = current;
        accent_ = accent;
        update();
    }

    FileNode* node() const { return node_; }
    const QString& name() const { return name_; }

    // The width the whole name needs; rounded up with a pixel to spare, so that eliding at that
    // width never cuts it.
    static int naturalWidth(const QFontMetricsF& metrics, const QString& name) {
        return int(std::ceil(metrics.horizontalAdvance(name))) + 1 + 2 * kPadX;
    }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {naturalWidth(QFontMetricsF(font()), name_), fm.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        if (underMouse() || isDown() || hasFocus()) {
            QColor bg = Typography::primary(pal);
            bg.setAlphaF(isDown() ? 0.10f : 0.06f);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        p.setFont(font());
        p.setPen(current_ ? accent_ : Typography::secondary(pal));
        const QRect text = rect().adjusted(kPadX, 0, -kPadX, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(name_, Qt::ElideMiddle, text.width()));
    }

private:
    FileNode* node_ = nullptr;
    QString name_;
    bool current_ = false;
    QColor accent_;
};

QString nameOf(const FileNode* node) {
    return AppState::displayPath(node->name());
}

}  // namespace

BreadcrumbBar::BreadcrumbBar(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ellipsis_ = new QLabel(QStringLiteral("…"), this);
    ellipsis_->setObjectName(QStringLiteral("breadcrumbEllipsis"));
    ellipsis_->setTextFormat(Qt::PlainText);
    ellipsis_->setFont(Typography::font(Typography::Style::caption));
    ellipsis_->setAlignment(Qt::AlignCenter);
    ellipsis_->hide();
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("breadcrumbSize"));
    size_->setTextFormat(Qt::PlainText);
    size_->setFont(Typography::font(Typography::Style::caption, Typography::Weight::regular, true));
    connect(&app_, &AppState::focusNodeChanged, this, &BreadcrumbBar::rebuild);
    connect(&app_, &AppState::rootNodeChanged, this, &BreadcrumbBar::rebuild);
    connect(&app_, &AppState::sizeModeChanged, this, &BreadcrumbBar::rebuild);
    connect(&app_, &AppState::accentChanged, this, &BreadcrumbBar::arrange);
    rebuild();
}

std::vector<FileNode*> BreadcrumbBar::pathNodes(FileNode* shown) {
    std::vector<FileNode*> path;
    if (!shown || !shown->parent()) return path;
    for (FileNode* n = shown; n; n = n->parent()) path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

QString BreadcrumbBar::sizeText(const FileNode* focus, SizeMode mode) {
    if (!focus) return {};
    return QString::fromStdString(basisLabel(*focus, mode)) + QStringLiteral(" · ") +
           QString::fromStdString(ByteFormatter::grouped(focus->fileCount())) + QStringLiteral(" files");
}

std::vector<FileNode*> BreadcrumbBar::shownSegments() const {
    std::vector<FileNode*> out;
    for (size_t i = 0; i < shownCount_; ++i) {
        out.push_back(static_cast<Segment*>(segments_[i])->node());
        if (ellipsisAfter_ && i == 0) out.push_back(nullptr);
    }
    return out;
}

QSize BreadcrumbBar::sizeHint() const {
    return {400, 34};
}

QSize BreadcrumbBar::minimumSizeHint() const {
    // The path gives way to whatever else needs the width; it is cut, never the window widened.
    return {2 * kMarginX, 34};
}

void BreadcrumbBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        chevron_ = QPixmap();  // drawn again in the new tertiary colour
        arrange();
    } else if (event->type() == QEvent::FontChange) {
        arrange();
    }
}

void BreadcrumbBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void BreadcrumbBar::rebuild() {
    FileNode* focus = app_.focusNode();
    FileNode* shown = focus ? focus : app_.rootNode();
    path_ = pathNodes(shown);
    setToolTip(path_.empty() ? QString() : VerbatimText::forToolTip(AppState::displayPath(shown->path())));
    ellipsis_->setToolTip(toolTip());
    size_->setText(sizeText(focus, app_.sizeMode()));
    arrange();
}

QAbstractButton* BreadcrumbBar::segment(size_t index) {
    while (segments_.size() <= index) {
        auto* s = new Segment(this);
        connect(s, &QAbstractButton::clicked, this, [this, s] {
            FileNode* node = s->node();
            if (!node) return;
            app_.select(node);
            if (node->isDirectory()) app_.focus(node);
        });
        segments_.push_back(s);
    }
    return segments_[index];
}

void BreadcrumbBar::arrange() {
    const QPalette& pal = palette();
    QPalette tertiary = pal;
    tertiary.setColor(QPalette::WindowText, Typography::tertiary(pal));
    size_->setPalette(tertiary);
    ellipsis_->setPalette(tertiary);

    // The size text keeps its place on the right; the path gets the rest.
    int right = width() - kMarginX;
    if (!size_->text().isEmpty()) {
        const QSize hint = size_->sizeHint();
        size_->setGeometry(right - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
        size_->show();
        right -= hint.width() + kSizeGap;
    } else {
        size_->hide();
    }
    const int budget = std::max(0, right - kMarginX);

    // Measured with the segments' own font, as the style has resolved it, so that what fits here
    // also fits when drawn.
    QAbstractButton* probe = segment(0);
    probe->ensurePolished();
    const QFontMetricsF fm(probe->font());
    const int separator = kSpacing + kChevron + kSpacing;
    const int ellipsisWidth = Segment::naturalWidth(fm, QStringLiteral("…"));
    const size_t n = path_.size();

    // Root first, then as many of the last levels as fit, walking up from the focus; the loop
    // stops at the first that does not fit, so it never looks at more names than can show.
    std::vector<std::pair<size_t, int>> picked;  // path index, width
    size_t firstTail = n;
    if (n > 0) {
        const int rootWidth = std::min(Segment::naturalWidth(fm, nameOf(path_[0])), kMaxSegment);
        int used = rootWidth;
        for (size_t i = n - 1; i >= 1; --i) {
            const int cap = i == n - 1 ? budget : kMaxSegment;
            const int w = std::min(Segment::naturalWidth(fm, nameOf(path_[i])), cap);
            const int hiddenAfter = i > 1 ? separator + ellipsisWidth : 0;
            if (used + separator + w + hiddenAfter > budget) break;
            used += separator + w;
            firstTail = i;
        }
        picked.emplace_back(0, rootWidth);
        if (firstTail == n && n > 1) {
            // Not even the focus fits whole: it takes what the root and "…" leave.
            const int hiddenAfter = n > 2 ? separator + ellipsisWidth : 0;
            firstTail = n - 1;
            picked.emplace_back(n - 1, std::max(kMinLast, budget - rootWidth - separator - hiddenAfter));
        } else {
            for (size_t i = firstTail; i < n; ++i)
                picked.emplace_back(i, std::min(Segment::naturalWidth(fm, nameOf(path_[i])),
                                                i == n - 1 ? budget : kMaxSegment));
        }
    }
    ellipsisAfter_ = n > 1 && firstTail > 1 ? 1 : 0;

    FileNode* focus = app_.focusNode();
    const QColor accent = app_.accent().color();
    const int rowHeight = int(std::ceil(fm.height())) + 4;
    const int top = (height() - rowHeight) / 2;
    chevrons_.clear();
    int x = kMarginX;
    for (size_t k = 0; k < picked.size(); ++k) {
        const auto [index, w] = picked[k];
        if (k > 0) {
            chevrons_.emplace_back(x + kSpacing, (height() - kChevron) / 2);
            x += separator;
        }
        auto* s = static_cast<Segment*>(segment(k));
        FileNode* node = path_[index];
        s->assign(node, nameOf(node), focus && node->id() == focus->id(), accent);
        s->setGeometry(x, top, w, rowHeight);
        s->setVisible(true);
        x += w;
        if (k == 0 && ellipsisAfter_) {
            chevrons_.emplace_back(x + kSpacing, (height() - kChevron) / 2);
            x += separator;
            ellipsis_->setGeometry(x, top, ellipsisWidth, rowHeight);
            x += ellipsisWidth;
        }
    }
    ellipsis_->setVisible(ellipsisAfter_ != 0);
    shownCount_ = picked.size();
    for (size_t k = shownCount_; k < segments_.size(); ++k) {
        auto* s = static_cast<Segment*>(segments_[k]);
        s->hide();
        s->assign(nullptr, s->name(), false, accent);
    }
    update();
}

void BreadcrumbBar::paintEvent(QPaintEvent*) {
    if (chevrons_.empty()) return;
    if (chevron_.isNull())
        chevron_ = Icons::symbol(QStringLiteral("chevron.right"), Typography::tertiary(palette())).pixmap(kChevron, kChevron);
    QPainter p(this);
    for (const QPoint& at : chevrons_) p.drawPixmap(at, chevron_);
}

}  // namespace kestrova
