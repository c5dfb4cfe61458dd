/*
 * Builds the smart-filter help once, as a header with a painted badge, four cards of filter chips
 * and a row of example chips. Every filter chip is appended to chips_ as its card is built. Its
 * clicks and pointer moves are relayed as chipClicked and chipHovered, carrying the chip's text.
 * Example chips relay exampleClicked with their whole query. Nothing here reacts to those signals:
 * the panel decides what to do and calls showState, which sets each chip's applied and hovered
 * flags from the parsed query and the hovered text. A chip's text is therefore the key that ties
 * it to both.
 */
#include "search/panel/SearchFilterHelp.h"

#include "search/panel/FlowLayout.h"
#include "search/panel/SearchChip.h"
#include "search/panel/SearchColors.h"
#include "search/panel/SearchOverlayState.h"
#include "widgets/Icons.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kestrova {

SearchFilterHelp::SearchFilterHelp(QWidget* parent) : SearchPlate(14, 0.035, 0.07, parent) {
    setObjectName(QStringLiteral("filterHelp"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* badge = new QLabel(this);
    {
        // The image is sized in device pixels and tagged with that ratio, so the badge stays sharp
        // on high-density screens while laying out as 22×22.
        QImage image(QSize(22, 22) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        // The fill clears the image's contents, so the corners outside the rounded rectangle stay
        // transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A diagonal gradient running from the top-left to the bottom-right corner.
        QLinearGradient gradient(0, 0, 22, 22);
        gradient.setColorAt(0, QColor::fromRgbF(0.545098f, 0.360784f, 0.964706f));
        gradient.setColorAt(1, QColor::fromRgbF(0.133333f, 0.827451f, 0.933333f));
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 22, 22), 5, 5);
        painter.fillPath(path, gradient);
        // The 14 px symbol is inset 4 px on each side, centring it on the 22 px badge.
        Icons::symbol(QStringLiteral("slider.horizontal.3"), Qt::white).paint(&painter, QRect(4, 4, 14, 14));
        // Painting on the image is ended before the image is copied into the pixmap.
        painter.end();
        badge->setPixmap(QPixmap::fromImage(image));
    }
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QFont heavy = Typography::font(Typography::Style::caption2, Typography::Weight::heavy);
    heavy.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    titles->addWidget(new TextLabel(tr("SMART FILTERS"), heavy, TextLabel::Tone::secondary, this));
    titles->addWidget(new TextLabel(tr("Tap to add — combine freely, in any order"), Typography::font(Typography::Style::caption),
                                    TextLabel::Tone::tertiary, this));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    // The card colours are picked for the palette at construction; they are not recomputed later.
    const QPalette& pal = palette();
    using N = SearchColors::Name;
    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    // These words are the chip texts that showState matches against the query and that chipClicked
    // sends, so changing a word changes what the query receives.
    cards->addWidget(card(tr("Type"), QStringLiteral("doc.on.doc"), {"folder", "image", "video", "pdf", "app", "code", "archive", "music"},
                          SearchColors::named(N::purple, pal)));
    cards->addWidget(card(tr("Where"), QStringLiteral("folder"), {"desktop", "downloads", "documents", "home", "pictures"},
                          SearchColors::named(N::green, pal)));
    cards->addWidget(card(tr("Size"), QStringLiteral("arrow.up.to.line.compact"), {">100mb", "<1gb", ">500mb", ">5gb"},
                          SearchColors::named(N::orange, pal)));
    cards->addWidget(card(tr("When"), QStringLiteral("calendar"), {"today", "yesterday", "week", "month"}, SearchColors::named(N::cyan, pal)));
    column->addLayout(cards);

    auto* examples = new QHBoxLayout;
    examples->setSpacing(8);
    examples->addWidget(new SymbolView(QStringLiteral("sparkles"), 11, TextLabel::Tone::tertiary, this));
    examples->addWidget(new TextLabel(tr("Try:"), Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, this));
    // The examples are plain literals, converted from UTF-8 one by one.
    for (const char* example : {"video downloads >100mb", "pdf desktop", "screenshots this month"})
        examples->addWidget(filterExample(QString::fromUtf8(example), this));
    examples->addStretch(1);
    column->addLayout(examples);
}

// With no hovered text, no chip counts as hovered. The setters skip unchanged values, so calling
// this on every change costs little.
void SearchFilterHelp::showState(const ParsedSearch& parsed, const std::optional<QString>& hoveredChip) {
    for (SearchChip* chip : chips_) {
        chip->setApplied(SearchOverlayState::chipApplied(chip->text(), parsed));
        chip->setHovered(hoveredChip && *hoveredChip == chip->text());
    }
}

QWidget* SearchFilterHelp::card(const QString& title, const QString& icon, const QStringList& chips, const QColor& color) {
    auto* card = new SearchPlate(10, 0.03, 0.06, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    auto* symbol = new SymbolView(icon, 11, TextLabel::Tone::primary, card);
    symbol->setColor(color);
    titleRow->addWidget(symbol);
    auto* label = new TextLabel(title, Typography::font(Typography::Style::caption, Typography::Weight::semibold), TextLabel::Tone::primary,
                                card);
    label->setColor(color);
    titleRow->addWidget(label);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    // The flow layout wraps chips onto new lines. The height-for-width policy lets the card ask
    // how tall the host must be at a given width.
    auto* flowHost = new QWidget(card);
    auto* flow = new FlowLayout(5, flowHost);
    for (const QString& text : chips) {
        SearchChip* button = filterChipButton(text, color, flowHost);
        flow->addWidget(button);
        // chips_ grows card by card, in the order the words were given.
        chips_.append(button);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    flowHost->setSizePolicy(policy);
    column->addWidget(flowHost);
    return card;
}

SearchChip* SearchFilterHelp::filterChipButton(const QString& text, const QColor& color, QWidget* parent) {
    auto* button = new SearchChip(text, color, SearchChip::Style::filter, parent);
    // Hover and clicks are forwarded with the chip's text, captured by value, rather than with the
    // chip pointer.
    connect(button, &SearchChip::hoverChanged, this, [this, text](bool inside) { emit chipHovered(text, inside); });
    connect(button, &SearchChip::clicked, this, [this, text] { emit chipClicked(text); });
    return button;
}

SearchChip* SearchFilterHelp::filterExample(const QString& example, QWidget* parent) {
    // The colour is left invalid because the example style paints only with palette colours.
    auto* button = new SearchChip(example, QColor(), SearchChip::Style::example, parent);
    connect(button, &SearchChip::clicked, this, [this, example] { emit exampleClicked(example); });
    return button;
}

}  // namespace kestrova
