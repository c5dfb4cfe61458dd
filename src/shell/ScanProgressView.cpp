/*
 * Shows a scan under way: a glowing logo, the path being looked at split into its last name and
 * the folder holding it, a byte counter drawn in the brand gradient, a sliding indeterminate bar,
 * and tiles counting folders and files, above a cancel button. Each progressChanged from the state
 * runs refresh, which rewrites every label from the state's current progress. The split of the
 * path is a static function of the progress and of whether any path has been reported yet, so the
 * text shown with no path differs before the first path and after. The bar's looping animation
 * runs only while the view is shown.
 */
#include "shell/ScanProgressView.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/ActionButton.h"
#include "widgets/BrandMark.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace kestrova {

namespace {

// Runs from the rectangle's top-left to its bottom-right, so each caller gets the full two-colour
// sweep across its own shape.
QLinearGradient brandGradient(const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, BrandMark::topColor());
    g.setColorAt(1, BrandMark::bottomColor());
    return g;
}

// A text cut to its first and last kShownEnds characters around an ellipsis when it is longer:
// the labels cut it again to their width, and would otherwise lay out and shape the whole of a
// deep path (tens of thousands of characters) at every report. Far wider than any label either
// way, so what they show is what they would show of the whole text.
QString shortened(const QString& text) {
    constexpr qsizetype kShownEnds = 240;
    // Texts up to 481 units come back whole; a 482-unit text keeps units 0–239 and 242–481, giving
    // 240 + ellipsis + 240.
    if (text.size() <= 2 * kShownEnds + 1) return text;
    qsizetype head = kShownEnds, tail = text.size() - kShownEnds;
    // A character outside the basic plane is two units: neither end splits one.
    if (text.at(head - 1).isHighSurrogate()) --head;
    // If the tail would start on the second half of a pair, it starts one later; together with the
    // check above, a pair straddling either cut is dropped whole, never halved.
    if (text.at(tail).isLowSurrogate()) ++tail;
    return text.left(head) + QStringLiteral("…") + text.mid(tail);
}

// The logo on a soft glow of the brand colours. The glow spills 26 points beyond its 190-point
// circle, as a blurred shape would.
class Splash : public QWidget {
public:
    static constexpr int kCircle = 190;
    static constexpr int kBlur = 26;
    // 190 + 2 × 26 = 242 points a side, so the glow's fade has room on every side of the circle.
    static constexpr int kSide = kCircle + 2 * kBlur;

    explicit Splash(QWidget* parent) : QWidget(parent) {
        setFixedSize(kSide, kSide);
        setAttribute(Qt::WA_TranslucentBackground);
        auto* mark = new BrandMark(this);
        // A 92-point mark at (242 − 92) / 2 = 75 on both axes sits in the centre of the glow.
        mark->setGeometry((kSide - 92) / 2, (kSide - 92) / 2, 92, 92);
        auto* shadow = new QGraphicsDropShadowEffect(mark);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(36);  // a blur radius of 18 on the other side's scale
        shadow->setOffset(0, 8);
        mark->setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, glow());
    }

private:
    static const QImage& glow() {
        // Built once on first paint and shared by every Splash, since it depends only on the
        // constants.
        static const QImage image = [] {
            QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF circle(kBlur, kBlur, kCircle, kCircle);
            p.setOpacity(0.18);
            // The gradient spans the circle (26 to 216 on both axes); the corners beyond it take
            // the end colours.
            p.fillRect(img.rect(), brandGradient(circle));
            // The blurred edge: full inside the circle less the blur, fading out to as far beyond it.
            p.setOpacity(1);
            // DestinationIn keeps the tinted fill only as far as the mask's alpha reaches, so the
            // mask alone shapes the glow.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const double r = kSide / 2.0;
            QRadialGradient mask(QPointF(r, r), r);
            // With r = 121: inner = (95 − 26) / 121 ≈ 0.57 and edge = 95 / 121 ≈ 0.79, so the glow
            // is solid to 69 points from the centre, half strength at the circle's 95-point edge
            // and gone at 121.
            const double inner = (kCircle / 2.0 - kBlur) / r;
            const double edge = (kCircle / 2.0) / r;
            mask.setColorAt(0, QColor(0, 0, 0, 255));
            mask.setColorAt(inner, QColor(0, 0, 0, 255));
            mask.setColorAt((inner + edge) / 2, QColor(0, 0, 0, 220));
            mask.setColorAt(edge, QColor(0, 0, 0, 128));
            mask.setColorAt((edge + 1) / 2, QColor(0, 0, 0, 30));
            // Past radius 1 the gradient pads with this last stop, leaving the image's corners
            // fully transparent.
            mask.setColorAt(1, QColor(0, 0, 0, 0));
            p.fillRect(img.rect(), mask);
            return img;
        }();
        return image;
    }
};

// A small dot in the brand gradient.
class BrandDot : public QWidget {
public:
    explicit BrandDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(brandGradient(rect()));
        p.drawEllipse(QRectF(rect()));
    }
};

// A line of text filled with the brand gradient.
class GradientText : public QWidget {
public:
    GradientText(const QFont& font, QWidget* parent) : QWidget(parent) {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Same text is a no-op; otherwise the size hint changes with the text, so the layout is told
    // before the repaint.
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return text_; }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // The width follows the text, with 4 points spare beyond its measured advance.
        return {fm.horizontalAdvance(text_) + 4, fm.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        const QFontMetrics fm(font());
        // The rectangle is only as wide as the text and centred, so the gradient runs across the
        // glyphs themselves rather than across the whole widget.
        const QRect textRect((width() - fm.horizontalAdvance(text_)) / 2, 0, fm.horizontalAdvance(text_), height());
        // Text is drawn with the pen, so the gradient goes in as the pen's brush.
        p.setPen(QPen(QBrush(brandGradient(textRect)), 1));
        p.drawText(textRect, Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// The indeterminate bar: a gradient capsule sliding along a faint track.
class Rail : public QWidget {
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 8;
    static constexpr int kBar = 124;

    explicit Rail(QWidget* parent) : QWidget(parent) { setFixedSize(kWidth, kHeight); }

    void setSweep(double sweep) {
        sweep_ = sweep;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Both track and tile fill take the palette's text colour at low alpha, so they follow a
        // light or dark theme.
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.08f);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
        // Centred, then moved by (sweep − 0.5) × 256: the bar runs exactly from end to end.
        const double x = (kWidth - kBar) / 2.0 + (sweep_ - 0.5) * (kWidth - kBar);
        const QRectF bar(x, 0, kBar, kHeight);
        p.setOpacity(0.9);
        p.setBrush(brandGradient(bar));
        p.drawRoundedRect(bar, kHeight / 2.0, kHeight / 2.0);
    }

private:
    double sweep_ = 0;
};

// One counter: symbol, value and title on a rounded tile.
class StatTile : public QWidget {
public:
    // value is an out-parameter: the tile's number label is written into the caller's pointer so
    // the caller can update it later.
    StatTile(const QString& title, const QString& symbol, TextLabel*& value, QWidget* parent) : QWidget(parent) {
        setFixedSize(160, 88);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 10, 8, 10);
        column->setSpacing(6);
        column->addStretch(1);
        column->addWidget(new SymbolView(symbol, 17, TextLabel::Tone::tertiary, this), 0, Qt::AlignHCenter);
        value = new TextLabel(QStringLiteral("0"), Typography::systemFont(22, Typography::Weight::semibold),
                              TextLabel::Tone::primary, this);
        value->setAlignment(Qt::AlignCenter);
        // A count too wide for the 160-point tile is cut at the right.
        value->setElideMode(Qt::ElideRight);
        column->addWidget(value);
        auto* caption = new TextLabel(title, Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, this);
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(caption);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

}  // namespace

ScanProgressView::ScanProgressView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 40);
    column->setSpacing(0);
    column->addStretch(1);

    // The glow reaches beyond the circle; the spacing counts from the circle, as for its frame.
    column->addWidget(new Splash(this), 0, Qt::AlignHCenter);
    // Splash includes 26 points of glow below the circle, so 8 more points put the next row 34
    // points from the circle itself, like the later gaps.
    column->addSpacing(34 - Splash::kBlur);

    // Path line and byte counter.
    auto* pathLine = new QWidget(this);
    pathLine->setMaximumWidth(520);
    auto* pathRow = new QHBoxLayout(pathLine);
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(6);
    pathRow->addWidget(new BrandDot(pathLine), 0, Qt::AlignVCenter);
    auto* pathText = new QVBoxLayout();
    pathText->setSpacing(1);
    auto* caption = new TextLabel(tr("Scanning").toUpper(), Typography::font(Typography::Style::caption, Typography::Weight::medium),
                                  TextLabel::Tone::secondary, pathLine);
    pathText->addWidget(caption);
    auto* itemRow = new QHBoxLayout();
    itemRow->setSpacing(0);
    item_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::semibold),
                          TextLabel::Tone::primary, pathLine);
    item_->setObjectName(QStringLiteral("currentItem"));
    item_->setElideMode(Qt::ElideRight);
    // A fixed policy capped at 340 keeps the item at its own width; the parent label beside it
    // takes the rest and is cut in the middle, so both ends of the folder stay visible.
    item_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    item_->setMaximumWidth(340);
    parentPath_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::tertiary, pathLine);
    parentPath_->setObjectName(QStringLiteral("currentParent"));
    parentPath_->setElideMode(Qt::ElideMiddle);
    itemRow->addWidget(item_);
    itemRow->addWidget(parentPath_, 1);
    pathText->addLayout(itemRow);
    pathRow->addLayout(pathText, 1);

    auto* counterBlock = new QVBoxLayout();
    counterBlock->setSpacing(12);
    counterBlock->addWidget(pathLine, 0, Qt::AlignHCenter);
    auto* bytes = new GradientText(Typography::systemFont(44, Typography::Weight::semibold), this);
    bytes->setObjectName(QStringLiteral("bytesCounter"));
    bytes_ = bytes;
    counterBlock->addWidget(bytes, 0, Qt::AlignHCenter);
    column->addLayout(counterBlock);
    column->addSpacing(34);

    auto* rail = new Rail(this);
    rail_ = rail;
    column->addWidget(rail, 0, Qt::AlignHCenter);
    column->addSpacing(34);

    auto* tiles = new QWidget(this);
    tiles->setObjectName(QStringLiteral("statTiles"));
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(14);
    tileRow->addWidget(new StatTile(tr("Folders"), QStringLiteral("folder"), folders_, tiles));
    tileRow->addWidget(new StatTile(tr("Files"), QStringLiteral("doc"), files_, tiles));
    folders_->setObjectName(QStringLiteral("foldersValue"));
    files_->setObjectName(QStringLiteral("filesValue"));
    // One effect on the container fades both tiles together.
    tilesOpacity_ = new QGraphicsOpacityEffect(tiles);
    tiles->setGraphicsEffect(tilesOpacity_);
    tilesFade_ = new QPropertyAnimation(tilesOpacity_, "opacity", this);
    tilesFade_->setDuration(400);
    tilesFade_->setEasingCurve(QEasingCurve::OutCubic);
    column->addWidget(tiles, 0, Qt::AlignHCenter);

    column->addStretch(1);
    auto* cancel = new ActionButton(tr("Cancel Scan"), QStringLiteral("xmark.circle"), ActionButton::Kind::bordered,
                                    ActionButton::ControlSize::regular, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The scan is dropped at once, also one waiting on a folder that does not answer.
    connect(cancel, &QPushButton::clicked, this, [this] { app_.cancelScan(); });
    column->addWidget(cancel, 0, Qt::AlignHCenter);

    sweep_ = new QVariantAnimation(this);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1100);
    // A loop count of −1 repeats forever, so each pass the bar jumps back to the left end and
    // slides right over 1100 ms.
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this,
            [rail](const QVariant& v) { rail->setSweep(v.toDouble()); });

    connect(&app_, &AppState::progressChanged, this, [this] {
        const auto& progress = app_.progress();
        // Set before refresh so this report's path already counts; it stays set for the view's
        // life, which turns the empty-path text from preparing into finishing.
        if (progress && !progress->currentPath.empty()) hasReportedPath_ = true;
        refresh();
    });
    // Fills the labels from the state as it is now, before any report arrives.
    refresh();
}

ScanProgressView::PathLine ScanProgressView::pathLine(const std::optional<ScanProgress>& progress, bool hasReportedPath) {
    std::string path = progress ? progress->currentPath : std::string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/")
        return {hasReportedPath ? tr("Finishing up…") : tr("Preparing to scan…"), QString()};
    const size_t slash = path.rfind('/');
    // A path without any slash is shown whole as the item, with no parent.
    if (slash == std::string::npos) return {shortened(AppState::displayPath(path)), QString()};
    const std::string_view whole(path);
    return {shortened(AppState::displayPath(whole.substr(slash + 1))),
            slash == 0 ? QStringLiteral("/") : shortened(AppState::displayPath(whole.substr(0, slash)))};
}

QString ScanProgressView::decimal(int64_t count) {
    return QString::fromStdString(ByteFormatter::grouped(count));
}

void ScanProgressView::refresh() {
    const auto& progress = app_.progress();
    const PathLine line = pathLine(progress, hasReportedPath_);
    item_->setText(line.item);
    // The leading spaces set the parent off from the item name; with no parent the label is
    // cleared and hidden.
    parentPath_->setText(line.parent.isEmpty() ? QString() : tr("  in %1").arg(line.parent));
    parentPath_->setVisible(!line.parent.isEmpty());

    // No progress at all shows the same zeros as a scan that has counted nothing.
    const ScanProgress counts = progress.value_or(ScanProgress{});
    static_cast<GradientText*>(bytes_)->setText(QString::fromStdString(ByteFormatter::string(counts.bytesSeen)));
    folders_->setText(decimal(counts.directoriesScanned));
    files_->setText(decimal(counts.filesScanned));

    // Dim the counters until something has been counted; fade only when that changes.
    const bool dimmed = counts.filesScanned == 0 && counts.directoriesScanned == 0 && counts.bytesSeen == 0;
    if (tilesDimmed_ != dimmed) {
        const double target = dimmed ? 0.35 : 1.0;
        // Dimming is applied at once; only the return to full opacity fades over 400 ms, starting
        // from the current opacity so an interrupted fade carries on smoothly.
        if (!tilesDimmed_) {
            tilesOpacity_->setOpacity(target);
        } else {
            tilesFade_->stop();
            tilesFade_->setStartValue(tilesOpacity_->opacity());
            tilesFade_->setEndValue(target);
            tilesFade_->start();
        }
        tilesDimmed_ = dimmed;
    }
}

void ScanProgressView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show starts the sweep from the left end again; the hide below stops it, so a hidden
    // view runs no animation.
    sweep_->start();
}

void ScanProgressView::hideEvent(QHideEvent* event) {
    sweep_->stop();
    QWidget::hideEvent(event);
}

}  // namespace kestrova
