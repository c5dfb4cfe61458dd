/*
 * Builds one row of the cache list: a folder symbol, the display name over the path, the size over
 * the meta text, and a drawn check box at the trailing end. A click on the box reaches the row's
 * toggled signal through the box's clicked signal. A left press and release anywhere else on the
 * row emits toggled with the flipped value and leaves the box as it is. setChecked shows a state
 * with the box's own signals blocked.
 */
#include "screens/cleanup/DevCacheRow.h"

#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/DisplayName.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The row's check box, drawn as a rounded box with an outline in the text colour, so that it
// shows on the rows of either theme (the style's own box is a dark square on the dark rows),
// and filled with the accent colour with a white tick when checked.
class RowCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    // The hint adds one pixel on each side of the kSide square for the outline, so 16 gives an 18
    // by 18 widget.
    QSize sizeHint() const override { return {kSide + 2, kSide + 2}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Any point inside the widget counts as a hit, because the style's own indicator area no
    // longer matches what is drawn.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The square is centred in the widget and pulled in by half a pixel on each side: in a 20
        // by 20 widget it spans 2.5 to 17.5, so it is 15 wide.
        const QRectF box = QRectF((width() - kSide) / 2.0, (height() - kSide) / 2.0, kSide, kSide).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPalette& pal = palette();
        const bool enabled = isEnabled();
        if (isChecked()) {
            QColor fill = pal.color(QPalette::Highlight);
            // A disabled checked box keeps the accent hue at 45% opacity.
            if (!enabled) fill.setAlphaF(0.45f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 4, 4);
            QPen tick(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            const QPointF o = box.topLeft();
            const qreal s = box.width();
            // The tick's three points are fractions of the side, so it scales with the box: for a
            // side of 15 the lower corner sits 6.45 across and 10.5 down from the top left.
            p.drawPolyline(QPolygonF {o + QPointF(s * 0.24, s * 0.52), o + QPointF(s * 0.43, s * 0.70), o + QPointF(s * 0.76, s * 0.32)});
        } else {
            QColor outline = pal.color(QPalette::WindowText);
            // Disabled wins over hover: 0.25 when disabled, 0.75 under the pointer or while
            // pressed, 0.5 otherwise.
            outline.setAlphaF(!enabled ? 0.25f : underMouse() || isDown() ? 0.75f : 0.5f);
            p.setPen(QPen(outline, 1.2));
            p.setBrush(pal.color(QPalette::Base));
            p.drawRoundedRect(box, 4, 4);
        }
        // The ring lies 1.5 pixels outside the box, and focus comes only by Tab.
        if (hasFocus()) {
            QColor ring = pal.color(QPalette::Highlight);
            ring.setAlphaF(0.6f);
            p.setPen(QPen(ring, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 5.5, 5.5);
        }
    }

private:
    static constexpr int kSide = 16;
};

}  // namespace

DevCacheRow::DevCacheRow(const DevCacheCleaner::CacheItem& item, const QString& path, const QString& meta, QWidget* parent)
    : QWidget(parent), id_(item.id) {
    setObjectName(QStringLiteral("devCacheRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2 + 4, 14, 2 + 4);  // the check box keeps clear of the panel's edge
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("folder.fill"), 16, TextLabel::Tone::secondary, this), 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name = new TextLabel(DisplayName::of(item.name), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("rowName"));
    // Names are cut at the end and paths in the middle, so a path keeps both its start and its
    // last folder.
    name->setElideMode(Qt::ElideRight);
    names->addWidget(name);
    auto* pathLabel = new TextLabel(path, Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, this);
    pathLabel->setObjectName(QStringLiteral("rowPath"));
    pathLabel->setElideMode(Qt::ElideMiddle);
    pathLabel->setContentsMargins(0, 0, 0, 2);  // room for the underscores of "node_modules"
    names->addWidget(pathLabel);
    row->addLayout(names, 1);

    auto* sizes = new QVBoxLayout();
    sizes->setSpacing(2);
    // The third font argument selects Typography's digit variant for the size and meta texts.
    auto* size = new TextLabel(QString::fromStdString(item.formattedBytes()),
                               Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                               TextLabel::Tone::primary, this);
    size->setObjectName(QStringLiteral("rowSize"));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(size, 0, Qt::AlignRight);
    auto* metaLabel = new TextLabel(meta, Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                                    TextLabel::Tone::tertiary, this);
    metaLabel->setObjectName(QStringLiteral("rowMeta"));
    metaLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(metaLabel, 0, Qt::AlignRight);
    row->addLayout(sizes);

    check_ = new RowCheckBox(this);
    // WA_Hover makes the box repaint on enter and leave, which the hover strength of the outline
    // needs.
    check_->setAttribute(Qt::WA_Hover);
    check_->setFocusPolicy(Qt::TabFocus);  // a click does not leave a focus ring behind
    // The box has no text of its own, so the folder name is its accessible name.
    check_->setAccessibleName(DisplayName::of(item.name));
    // clicked fires only on user action and after the box has flipped, so toggled carries the new
    // value.
    connect(check_, &QCheckBox::clicked, this, &DevCacheRow::toggled);
    row->addWidget(check_, 0, Qt::AlignVCenter);
}

void DevCacheRow::setChecked(bool checked) {
    // Blocks signals such as toggled and stateChanged from the box while the state is set.
    const QSignalBlocker block(check_);
    check_->setChecked(checked);
}

bool DevCacheRow::isChecked() const {
    return check_->isChecked();
}

void DevCacheRow::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the click, and accepting the press keeps it from reaching the parent.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void DevCacheRow::mouseReleaseEvent(QMouseEvent* event) {
    // Both the press and the release must use the left button, and the release must land inside
    // the row, so dragging out cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The box is not changed here; toggled carries the value it would take.
    if (click) emit toggled(!check_->isChecked());
}

}  // namespace kestrova
