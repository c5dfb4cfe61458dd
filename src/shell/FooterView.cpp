/*
 * Builds the fixed 34-pixel bar under Analysis: a segmented picker whose segments are
 * SizeMode::allCases() in order, and a right-aligned usage hint that elides when room runs short.
 * The picker and AppState's size mode follow each other both ways through the segment index, which
 * is the position in allCases.
 */
#include "shell/FooterView.h"

#include "widgets/SegmentedControl.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/SizeMode.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kestrova {

FooterView::FooterView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 12, 0);  // the top point is the divider's
    row->setSpacing(12);

    QStringList titles;
    for (SizeMode mode : SizeMode::allCases()) titles << mode.title();
    picker_ = new SegmentedControl(titles, SegmentedControl::ControlSize::small, this);
    picker_->setObjectName(QStringLiteral("sizeBasisPicker"));
    picker_->setAccessibleName(tr("Size basis"));
    picker_->setFixedWidth(240);
    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { app_.setSizeMode(SizeMode::allCases()[size_t(index)]); });
    row->addWidget(picker_, 0, Qt::AlignVCenter);

    auto* hint = new TextLabel(tr("Hover to inspect · Click a folder to zoom · Right-click for actions · Esc zooms out"),
                               Typography::font(Typography::Style::caption2), TextLabel::Tone::tertiary, this);
    hint->setObjectName(QStringLiteral("usageHint"));
    // Elides on the right rather than wrapping, since the bar's height is fixed.
    hint->setElideMode(Qt::ElideRight);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(hint, 1, Qt::AlignVCenter);

    // Selects the segment whose mode equals the state's. If none matches, the selection stays as
    // it was.
    auto follow = [this] {
        const auto& modes = SizeMode::allCases();
        for (size_t i = 0; i < modes.size(); ++i)
            if (modes[i] == app_.sizeMode()) picker_->setCurrentIndex(int(i));
    };
    connect(&app_, &AppState::sizeModeChanged, this, follow);
    // Called once here so the picker starts on the current mode, not only after a change.
    follow();
}

void FooterView::paintEvent(QPaintEvent*) {
    // A bar a shade apart from the content above, under a hairline across the full width.
    QPainter p(this);
    const QColor window = palette().color(QPalette::Window);
    // Lightened on a dark window and darkened on a light one, so the bar stands apart either way.
    p.fillRect(rect(), window.lightness() < 128 ? window.lighter(112) : window.darker(104));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    p.fillRect(QRect(0, 0, width(), 1), line);
}

}  // namespace kestrova
