/*
 * Builds a row of removable chips on the left and a status label and jump button pushed to the
 * right. showState rebuilds the chips from each parsed query only when their texts or plainness
 * change. A removable chip's click is relayed as filterRemoved with its token category, and the
 * jump button's click as jumpClicked. The status colour and the button's visibility are reapplied
 * on every call.
 */
#include "search/panel/SearchFilterBar.h"

#include "search/panel/SearchChip.h"
#include "search/panel/SearchColors.h"
#include "widgets/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <optional>
#include <vector>

namespace kestrova {

SearchFilterBar::SearchFilterBar(const QColor& accent, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 8);
    layout->setSpacing(6);
    chipRow_ = new QWidget(this);
    chipLayout_ = new QHBoxLayout(chipRow_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(6);
    layout->addWidget(chipRow_);
    // The stretch pushes the status and the jump button to the right edge.
    layout->addStretch(1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusText"));
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(Typography::font(Typography::Style::caption));
    layout->addWidget(status_);
    jumpButton_ = new QToolButton(this);
    jumpButton_->setObjectName(QStringLiteral("openInApp"));
    jumpButton_->setText(tr("Open in Kestrova →"));
    jumpButton_->setFont(Typography::font(Typography::Style::caption));
    jumpButton_->setCursor(Qt::PointingHandCursor);
    jumpButton_->setFocusPolicy(Qt::NoFocus);
    jumpButton_->setAutoRaise(true);
    // The style sheet drops the button's frame and fixes its text to the accent given at
    // construction.
    jumpButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                                   .arg(accent.name()));
    connect(jumpButton_, &QToolButton::clicked, this, &SearchFilterBar::jumpClicked);
    layout->addWidget(jumpButton_);
}

QString SearchFilterBar::statusText() const {
    return status_->text();
}

void SearchFilterBar::showState(const ParsedSearch& parsed, const QString& scopeLabel, const QString& status, bool searching,
                                bool canJump) {
    const QPalette& pal = palette();
    // Each Want describes one chip before it is made, so the wanted list can be compared with the
    // chips already shown.
    struct Want {
        QString text;
        SearchColors::Name color;
        std::optional<SearchTokenType> category;  // none: the plain scope chip
    };
    std::vector<Want> wants;
    // Chips appear in this order: kind, then place or scope, then size, then date.
    if (parsed.kind) wants.push_back({SearchColors::kindChipText(*parsed.kind), SearchColors::Name::purple, SearchTokenType::kind});
    if (parsed.locationLabel) wants.push_back({tr("in ") + *parsed.locationLabel, SearchColors::Name::green, SearchTokenType::location});
    else wants.push_back({tr("in ") + scopeLabel, SearchColors::Name::gray, std::nullopt});
    if (parsed.size) wants.push_back({parsed.size->label, SearchColors::Name::orange, SearchTokenType::size});
    if (parsed.date) wants.push_back({parsed.date->label, SearchColors::Name::cyan, SearchTokenType::date});

    // The comparison is by position, on text and plainness only. For example, adding a size filter
    // to a kind-and-place query gives 3 wants against 2 chips, so every chip is rebuilt.
    bool same = int(wants.size()) == chips_.size();
    for (size_t i = 0; same && i < wants.size(); ++i)
        same = chips_[int(i)]->text() == wants[i].text && (chips_[int(i)]->style() == SearchChip::Style::plain) == !wants[i].category;
    if (!same) {
        // deleteLater defers the deletion, so a chip can be dropped even while its own clicked
        // signal is being delivered. removeWidget then takes it out of the layout at once.
        for (SearchChip* chip : chips_) chip->deleteLater();
        for (SearchChip* chip : chips_) chipLayout_->removeWidget(chip);
        chips_.clear();
        for (const Want& want : wants) {
            SearchChip* made = nullptr;
            if (want.category) {
                made = new SearchChip(want.text, SearchColors::named(want.color, pal), SearchChip::Style::removable, chipRow_);
                const SearchTokenType category = *want.category;
                // The category is copied into the lambda, so the slot does not depend on want
                // outliving the loop.
                connect(made, &SearchChip::clicked, this, [this, category] { emit filterRemoved(category); });
            } else {
                // A plain chip is tinted with the palette's secondary text colour, not a named
                // colour.
                made = new SearchChip(want.text, Typography::secondary(pal), SearchChip::Style::plain, chipRow_);
            }
            chipLayout_->addWidget(made);
            chips_.append(made);
        }
    }
    status_->setText(status);
    QPalette statusPalette = status_->palette();
    // The colour is set on a copy of the label's palette: blue while searching, secondary
    // otherwise.
    statusPalette.setColor(QPalette::WindowText, searching ? SearchColors::named(SearchColors::Name::blue, pal) : Typography::secondary(pal));
    status_->setPalette(statusPalette);
    jumpButton_->setVisible(canJump);
}

}  // namespace kestrova
