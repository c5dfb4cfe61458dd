#include "search/panel/SearchBarView.h"

#include "search/panel/GlobalSearch.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/ThemedStyleSheet.h"
#include "widgets/Typography.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace kestrova {

namespace {

// Notes each Tab or Backtab key press until the event loop comes round again. Qt gives the Tab
// reason also to focus it moves by itself (the focused button is hidden, as Settings' Done is, or
// disabled while its run is busy), so Tab-reason focus counts as the user's only within a real
// Tab press, whose focus change Qt makes while delivering it.
class TabPressWatch : public QObject {
public:
    // True when a Tab or Backtab press is being handled.
    static bool inPress() { return instance().pressed_; }
    // Starts watching; the first field that needs it calls this.
    static void ensureInstalled() { (void)instance(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !pressed_) {
                pressed_ = true;
                QTimer::singleShot(0, this, [this] { pressed_ = false; });
            }
        }
        return false;
    }

private:
    static TabPressWatch& instance() {
        // Owned by the application object, so made anew for a new one.
        static QPointer<TabPressWatch> watch;
        if (!watch) {
            watch = new TabPressWatch;
            watch->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watch);
        }
        return *watch;
    }

    bool pressed_ = false;
};

bool givenByUser(Qt::FocusReason reason) {
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) return TabPressWatch::inPress();
    return reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
}

}  // namespace

SearchBarView::SearchBarView(GlobalSearch& search, QWidget* parent) : QWidget(parent), search_(search) {
    setObjectName(QStringLiteral("SearchBarView"));
    setToolTip(PlatformTexts::adapt(tr("Spotlight Search — your whole Mac (⌘⇧Space)")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 13, TextLabel::Tone::secondary, this));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("toolbarSearchField"));
    field_->setFrame(false);
    field_->setFont(Typography::font(Typography::Style::callout));
    field_->setPlaceholderText(PlatformTexts::adapt(tr("Search your Mac…")));
    field_->setMinimumWidth(220);
    field_->setMaximumWidth(400);
    // Through the themed setter: a style sheet freezes the palette of the moment it is applied.
    ThemedStyleSheet::set(field_, QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->installEventFilter(this);
    TabPressWatch::ensureInstalled();
    row->addWidget(field_, 1);
    row->addWidget(new TextLabel(PlatformTexts::adapt(QStringLiteral("⌘⇧Space")), Typography::font(Typography::Style::caption2),
                                 TextLabel::Tone::tertiary, this));
    // Only the user's edits: emptying the field after a hand-over must not hand over again.
    connect(field_, &QLineEdit::textEdited, this, &SearchBarView::handoffToOverlay);
    connect(field_, &QLineEdit::returnPressed, this, &SearchBarView::handoffToOverlay);
}

void SearchBarView::handoffToOverlay() {
    const QString text = field_->text();
    field_->clear();
    search_.openFromToolbar(text);
}

bool SearchBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (givenByUser(reason)) {
            // After the focus change is through: the panel takes the keyboard next.
            QTimer::singleShot(0, this, [this] {
                if (field_->hasFocus()) handoffToOverlay();
            });
        } else {
            // Focus handed back by the window (the panel closed) or given as the window's first
            // focus: the field is a launcher, so it keeps none of it.
            QTimer::singleShot(0, this, [this] {
                if (field_->hasFocus()) field_->clearFocus();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Typography::primary(palette());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(path, withAlpha(ink, 0.06));
    painter.setPen(QPen(withAlpha(ink, 0.12), 1));
    painter.drawPath(path);
}

}  // namespace kestrova
