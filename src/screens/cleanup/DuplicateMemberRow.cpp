/*
 * Builds the row for one copy in an expanded duplicate group and keeps its keep control in step
 * with the staging marks held by the state. The constructor lays out the icon, the texts, the
 * optional keeper badge and the date, then the reveal button. It adds the keep control last
 * through rebuildKeepButton. currentState reads the duplicates state, and refresh compares that
 * with the cached state_, replacing the control only when the two differ. A click hands the change
 * to the duplicates state, and the row shows the outcome only when refresh is next called.
 */
#include "screens/cleanup/DuplicateMemberRow.h"

#include "core/scan/FileNode.h"
#include "screens/cleanup/DuplicateGroupHeader.h"
#include "widgets/ActionButton.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

// Judges the background by the lightness of the Window colour, so any palette whose window colour
// sits below mid-lightness counts as dark.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// The desktop's green and orange, brighter on dark backgrounds as system colours are.
QColor green(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 167, 69);
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

// "Keep ✓" on a soft green capsule.
class KeeperBadge : public QLabel {
public:
    // The size policy is fixed so the badge keeps its text width and never stretches into the room
    // the texts give up.
    explicit KeeperBadge(QWidget* parent) : QLabel(parent) {
        setText(tr("Keep ✓"));
        setFont(Typography::font(Typography::Style::caption, Typography::Weight::semibold));
        setContentsMargins(6, 2, 6, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = green(palette());
        // The capsule is the green at 14% opacity, and the text is drawn in the full green over
        // it.
        fill.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setFont(font());
        p.setPen(green(palette()));
        p.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

// The width of the widest keep control, so that every form takes the same room and the dates
// and reveal buttons of a group line up whatever each copy's control says.
int keepControlWidth() {
    // The static initialiser runs once, on the first call, and the measured width is reused by
    // every later row.
    static const int width = [] {
        int widest = 0;
        const std::pair<QString, QString> forms[] = {
            {DuplicateMemberRow::tr("Unstage"), QStringLiteral("trash.slash")},
            {DuplicateMemberRow::tr("Kept ✓"), QStringLiteral("checkmark.seal.fill")},
            {DuplicateMemberRow::tr("Keep this"), QStringLiteral("checkmark.seal")},
        };
        for (const auto& [title, symbol] : forms) {
            // Each form is measured on a throwaway button of the same kind and size as the real
            // control, so its text and symbol give the true width.
            ActionButton probe(title, symbol, ActionButton::Kind::plain, ActionButton::ControlSize::small);
            widest = std::max(widest, probe.sizeHint().width());
        }
        return widest;
    }();
    return width;
}

}  // namespace

DuplicateMemberRow::DuplicateMemberRow(AppState& app, const FileNode& file, int64_t otherCopyCount, bool isRecommendedKeep,
                                       Reveal reveal, QWidget* parent)
    : QWidget(parent), app_(app), file_(file), otherCopyCount_(otherCopyCount), recommended_(isRecommendedKeep),
      reveal_(std::move(reveal)) {
    row_ = new QHBoxLayout(this);
    // Indented under the group header's chevron.
    row_->setContentsMargins(DuplicateGroupHeader::kLeadingInset + 18, 3, DuplicateGroupHeader::kLeadingInset, 3);
    row_->setSpacing(8);

    row_->addWidget(new SymbolView(QStringLiteral("doc.fill"), 16, TextLabel::Tone::secondary, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name =
        new TextLabel(AppState::displayPath(file.name()),
                      Typography::font(Typography::Style::body, Typography::Weight::medium), TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("copyName"));
    name->setElideMode(Qt::ElideRight);
    texts->addWidget(name);
    auto* path = new TextLabel(AppState::displayPath(file.path()), Typography::font(Typography::Style::callout),
                               TextLabel::Tone::secondary, this);
    path->setObjectName(QStringLiteral("copyPath"));
    path->setElideMode(Qt::ElideMiddle);
    texts->addWidget(path);
    // A copy with hard links is one file under several paths: all of them are shown, since
    // keeping or staging the copy acts on every one.
    const std::vector<const FileNode*> links = app_.duplicates().linksOf(&file);
    // Starts at 1, so the first entry of the list is not shown again; with three links, two "Also
    // linked at" lines follow the path.
    for (size_t i = 1; i < links.size(); ++i) {
        auto* link = new TextLabel(tr("Also linked at %1").arg(AppState::displayPath(links[i]->path())),
                                   Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, this);
        link->setObjectName(QStringLiteral("linkPath"));
        link->setElideMode(Qt::ElideMiddle);
        link->setToolTip(tr("Another hard link to this copy: it is staged and kept together with it."));
        texts->addWidget(link);
    }
    // The texts take the free width and give it up first when the row is narrow.
    row_->addLayout(texts, 1);

    if (recommended_) {
        auto* badge = new KeeperBadge(this);
        badge->setObjectName(QStringLiteral("keeperBadge"));
        badge->setToolTip(
            tr("Recommended keeper: the latest copy. The header's “Keep latest” keeps this one — click it "
               "once to make that official."));
        row_->addWidget(badge, 0, Qt::AlignVCenter);
    }

    // A copy without a modification date gets no date label, and date_ stays null, which is what
    // dateLabel() reports.
    if (const std::optional<int64_t> modified = file.dateModified()) {
        date_ = new TextLabel(formatDate(*modified),
                              Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                              TextLabel::Tone::secondary, this);
        date_->setObjectName(QStringLiteral("modifiedDate"));
        row_->addWidget(date_, 0, Qt::AlignVCenter);
    }

    revealButton_ =
        new ActionButton(tr("Reveal"), QString(), ActionButton::Kind::plain, ActionButton::ControlSize::small, this);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setToolTip(PlatformTexts::adapt(tr("Shows this copy in Finder.")));
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty; the button then does nothing.
        if (reveal_) reveal_(file_);
    });
    row_->addWidget(revealButton_, 0, Qt::AlignVCenter);

    // state_ must be set before rebuildKeepButton, which picks the title, symbol and tint from it.
    state_ = currentState();
    rebuildKeepButton();
}

QAbstractButton* DuplicateMemberRow::keepButton() const {
    return keepButton_;
}

QAbstractButton* DuplicateMemberRow::revealButton() const {
    return revealButton_;
}

DuplicateMemberRow::KeepState DuplicateMemberRow::currentState() const {
    // The checks run in order, so a copy that is staged shows "Unstage" even if it is also marked
    // as the keeper.
    if (app_.duplicates().isCopyStaged(&file_)) return KeepState::unstage;
    if (app_.duplicates().isKeeper(&file_)) return KeepState::kept;
    return KeepState::keepThis;
}

void DuplicateMemberRow::refresh() {
    const KeepState state = currentState();
    // The control is replaced only on a real change, which avoids rebuilding every row of a group
    // on each staging signal.
    if (state != state_) {
        state_ = state;
        rebuildKeepButton();
    }
    // Staging cannot change while the staged items are being moved: the move works from the
    // list it was given, so a copy unstaged now would still go to the Trash.
    keepButton_->setEnabled(!app_.isTrashingStaged());
}

void DuplicateMemberRow::rebuildKeepButton() {
    QString title;
    QString symbol;
    QString help;
    // Only the "Keep this" text uses the suffix: one other copy reads "the other 1 copy", and
    // three read "the other 3 copies".
    const QString plural = otherCopyCount_ == 1 ? QStringLiteral("y") : QStringLiteral("ies");
    switch (state_) {
    case KeepState::unstage:
        title = tr("Unstage");
        symbol = QStringLiteral("trash.slash");
        help = tr("Removes this copy from the Trash queue — it stays on disk. (The others remain staged.)");
        break;
    case KeepState::kept:
        title = tr("Kept ✓");
        symbol = QStringLiteral("checkmark.seal.fill");
        help = tr("This copy is the keeper — the other %1 are staged for Trash. Click to undo, which sends them back "
                  "from Trash.")
                   .arg(qlonglong(otherCopyCount_));
        break;
    case KeepState::keepThis:
        title = tr("Keep this");
        symbol = QStringLiteral("checkmark.seal");
        help = PlatformTexts::adapt(tr("Keeps this copy on your Mac and stages the other %1 cop%2 for Trash review — "
                                       "nothing is deleted until you confirm Trash.")
                                        .arg(qlonglong(otherCopyCount_))
                                        .arg(plural));
        break;
    }
    // The old control may be the one being clicked: it goes once its click is over.
    if (keepButton_) {
        keepButton_->hide();
        // The widget leaves the layout at once so the new control takes its place, while
        // deleteLater lets the running click handler return first.
        row_->removeWidget(keepButton_);
        keepButton_->deleteLater();
    }
    keepButton_ = new ActionButton(title, symbol, ActionButton::Kind::plain, ActionButton::ControlSize::small, this);
    keepButton_->setObjectName(QStringLiteral("keepButton"));
    // Every form gets the same minimum width, so the date and reveal button stay put when the
    // label changes.
    keepButton_->setMinimumWidth(keepControlWidth());
    keepButton_->setToolTip(help);
    // A control built during a move to the Trash starts disabled, just as refresh would leave it.
    keepButton_->setEnabled(!app_.isTrashingStaged());
    connect(keepButton_, &QAbstractButton::clicked, this, &DuplicateMemberRow::keepClicked);
    row_->addWidget(keepButton_, 0, Qt::AlignVCenter);
    applyTints();
}

void DuplicateMemberRow::keepClicked() {
    // The action follows state_ as of the last rebuild. The label changes only once the state's
    // change reaches refresh.
    switch (state_) {
    // The tree belongs to the state; only the node's staging mark changes.
    case KeepState::unstage: app_.duplicates().unstageCopy(&file_); break;
    case KeepState::kept: app_.duplicates().unkeep(&file_); break;
    case KeepState::keepThis: app_.duplicates().trashOthers(&file_); break;
    }
}

void DuplicateMemberRow::applyTints() {
    const QPalette& pal = palette();
    // The tints are fixed colours taken from the palette at this moment, so they must be read
    // again when the palette changes.
    const QColor accent = pal.color(QPalette::Highlight);
    revealButton_->setTint(accent);
    switch (state_) {
    case KeepState::unstage: keepButton_->setTint(orange(pal)); break;
    case KeepState::kept: keepButton_->setTint(green(pal)); break;
    case KeepState::keepThis: keepButton_->setTint(accent); break;
    }
}

void DuplicateMemberRow::changeEvent(QEvent* event) {
    // A switch between light and dark palettes recomputes the accent, green and orange, which
    // differ by background.
    if (event->type() == QEvent::PaletteChange) applyTints();
    QWidget::changeEvent(event);
}

QString DuplicateMemberRow::formatDate(int64_t seconds) {
    // The locale's written-out date without the weekday and with short month names, then its
    // short time without seconds: "Jan 5, 2024, 3:04 PM" in American English.
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::LongFormat);
    // Only a run of four d's, the weekday, matches, with an optional comma or period and the
    // spaces after it. The day of the month, d or dd, is left alone.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    date.remove(weekday);
    // A format such as "dddd, MMMM d, yyyy" becomes "MMM d, yyyy" after these steps.
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.trimmed();
    while (date.endsWith(QLatin1Char(','))) date.chop(1);
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    // The seconds are read as Unix time and shown in the local time zone.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
    return locale.toString(when, date) + QStringLiteral(", ") + locale.toString(when, time);
}

// Exposes the same green the kept control and the badge use, so other code can match it.
QColor DuplicateMemberRow::keeperGreen(const QPalette& palette) {
    return green(palette);
}

}  // namespace kestrova
