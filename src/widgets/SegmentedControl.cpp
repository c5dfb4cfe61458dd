/*
 * Builds a row of checkable segment buttons inside a rounded track and keeps one segment, or none,
 * checked. The chosen index lives in current_, and setCurrentIndex pushes it into every segment's
 * check state, so the choice stays exclusive through that loop rather than through a button group.
 * Clicks and arrow keys both go through choose, which reports activated only when the index really
 * changes. Segments never take focus; the control does, and it paints a focus ring only when the
 * focus came from Tab or Backtab.
 */
#include "widgets/SegmentedControl.h"

#include "widgets/Typography.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace kestrova {

namespace {

// One segment: its title on a raised pill while chosen.
class Segment : public QAbstractButton {
public:
    Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        // NoFocus keeps the focus on the control, whose arrow keys and focus ring depend on having
        // it.
        setFocusPolicy(Qt::NoFocus);
        // Without WA_Hover no repaint follows the pointer entering or leaving, and the underMouse
        // highlight would lag.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        // Lightness runs from 0 to 255, so a window colour below the midpoint counts as a dark
        // theme.
        const bool dark = pal.color(QPalette::Window).lightness() < 128;
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            QColor pill = dark ? QColor(255, 255, 255, 46) : QColor(Qt::white);
            QColor edge = pal.color(QPalette::WindowText);
            edge.setAlphaF(dark ? 0.08f : 0.14f);
            p.setPen(QPen(edge, 1));
            p.setBrush(pill);
            p.drawRoundedRect(r, 5, 5);
        } else if (underMouse()) {
            QColor hover = pal.color(QPalette::WindowText);
            hover.setAlphaF(0.06f);
            p.setPen(Qt::NoPen);
            p.setBrush(hover);
            p.drawRoundedRect(r, 5, 5);
        }
        p.setFont(font());
        p.setPen(isChecked() ? Typography::primary(pal) : Typography::secondary(pal));
        p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
    }
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, ControlSize size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(size == ControlSize::small ? 22 : 26);
    auto* layout = new QHBoxLayout(this);
    // These are the numbers sizeHint adds: 4 for the two side margins and 2 for each gap.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    const QFont font = Typography::font(Typography::Style::callout, Typography::Weight::medium);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new Segment(titles[i], this);
        segment->setFont(font);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        layout->addWidget(segment, 1);
        segments_.push_back(segment);
    }
    setAccessibleName(titles.join(QStringLiteral(", ")));
}

void SegmentedControl::setCurrentIndex(int index) {
    // Any out-of-range index, for example 5 with three segments, becomes -1 and leaves no segment
    // checked.
    current_ = (index >= 0 && index < count()) ? index : -1;
    for (int i = 0; i < count(); ++i) segments_[size_t(i)]->setChecked(i == current_);
    update();
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? segments_[size_t(index)] : nullptr;
}

void SegmentedControl::choose(int index) {
    // The comparison is made before the state changes, and activated is emitted after it, so a
    // slot reading currentIndex already sees index.
    const bool changed = index != current_;
    setCurrentIndex(index);  // also puts back the check of a re-clicked segment
    if (changed) emit activated(index);
}

QSize SegmentedControl::sizeHint() const {
    // Three segments with hints 40, 50 and 60 wide give 4 + 2 × 2 + 150 = 158.
    int width = 4 + 2 * std::max(0, count() - 1);
    for (auto* s : segments_) width += s->sizeHint().width();
    return {width, height()};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    if (keyboardFocus_ && hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (count() == 0) return QWidget::keyPressEvent(event);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    // In right-to-left layouts the segments run the other way, so the two arrows swap steps.
    if (event->key() == Qt::Key_Left) step = rtl ? 1 : -1;
    else if (event->key() == Qt::Key_Right) step = rtl ? -1 : 1;
    if (step == 0) return QWidget::keyPressEvent(event);
    // With nothing chosen, either arrow picks segment 0. Otherwise the step is clamped with no
    // wrapping, so Right on the last of three segments gives 2 again, which changes nothing but is
    // still accepted.
    const int next = std::clamp(current_ < 0 ? 0 : current_ + step, 0, count() - 1);
    if (next != current_) choose(next);
    event->accept();
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    // Only Tab and Backtab count as keyboard focus; focus that comes from a mouse press leaves the
    // ring off.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace kestrova
