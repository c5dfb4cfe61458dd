/*
 * Builds the settings page: a top bar with a Done button, a fixed-width category list, and a
 * scroll area holding one card per category, of which only the selected card is visible. Category
 * rows are built in kCategories order and the cards in Category order, and setSelectedCategory
 * pairs both by index, so the table, the enum and cards_ must keep the same order. Controls on the
 * Appearance card write straight to AppState. syncAppearance reads theme, accent and palette back
 * into the pickers and palette checkmarks whenever any of them changes.
 */
#include "shell/SettingsView.h"

#include "widgets/ColorDot.h"
#include "widgets/RoundedPanel.h"

#include "widgets/ActionButton.h"
#include "widgets/BrandMark.h"
#include "widgets/Divider.h"
#include "widgets/IconTitle.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AccentChoice.h"
#include "state/AppPalette.h"
#include "state/AppState.h"
#include "state/AppTheme.h"
#include "state/AppVersion.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace kestrova {

namespace {

// One entry of the category list: its enum value, the suffix of its row's object name, its title
// (only marked for translation) and the symbol shown beside it.
struct CategoryInfo {
    SettingsView::Category category;
    const char* rawValue;
    const char* title;
    const char* symbol;
};

// The order here must match Category: setSelectedCategory marks row i when kCategories[i] holds
// the category.
const CategoryInfo kCategories[] = {
    {SettingsView::Category::general, "general", QT_TRANSLATE_NOOP("SettingsView", "General"), "gearshape"},
    {SettingsView::Category::appearance, "appearance", QT_TRANSLATE_NOOP("SettingsView", "Appearance"), "paintpalette"},
    {SettingsView::Category::about, "about", QT_TRANSLATE_NOOP("SettingsView", "About"), "info.circle"},
};

// QT_TRANSLATE_NOOP only marks the title for extraction, so the translation happens here, in the
// SettingsView context, each time a title is shown.
QString categoryTitle(const CategoryInfo& info) {
    return SettingsView::tr(info.title);
}

// A row of a plain list: its content over the whole width, on a tinted rounded rectangle
// while selected.
class ListRow : public QAbstractButton {
public:
    // The accent is fetched through the callback at every paint, so a new accent shows after the
    // next repaint without rebuilding the row. WA_Hover gives the row hover repaints for its
    // underMouse wash.
    ListRow(std::function<QColor()> accent, QWidget* parent) : QAbstractButton(parent), accent_(std::move(accent)) {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Kept apart from QAbstractButton's checked state: a click only emits clicked, and the owner
    // decides what is selected and calls this.
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }

    // Follows the layout the owner installs on the row, and falls back to 100 by 28 when there is
    // none.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 28); }

protected:
    // Selection wins over hover. A selected row gets the accent at 15% opacity, and a hovered one
    // gets the text colour at 5%. Otherwise fill stays a default, invalid QColor and nothing is
    // filled.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        if (selected_) {
            fill = accent_();
            fill.setAlphaF(0.15f);
        } else if (underMouse()) {
            fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.05f);
        }
        if (fill.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        // The ring is inset by one pixel with a smaller radius, so the 1.5 px pen stays inside the
        // widget's rectangle.
        if (hasFocus()) {
            QColor ring = accent_();
            ring.setAlphaF(0.7f);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
    }

private:
    std::function<QColor()> accent_;
    bool selected_ = false;
};

// A settings card: a header, then its content, on a faint rounded panel.
class Card : public RoundedPanel {
public:
    // The header sits above content(), where callers add their rows 12 px apart. The Maximum
    // vertical policy keeps a card at its hinted height instead of stretching it to fill the
    // column.
    Card(const QString& title, const QString& symbol, QWidget* parent) : RoundedPanel(14, 0.03, 0.06, parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(14);
        column->addWidget(new IconTitle(symbol, title, Typography::font(Typography::Style::headline),
                                        TextLabel::Tone::primary, this));
        content_ = new QVBoxLayout();
        content_->setSpacing(12);
        column->addLayout(content_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }

    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};

// A label at the leading edge and its value at the trailing edge.
QWidget* labeledRow(QWidget* label, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Label and value may have been created under another parent; both are moved into the row
    // here.
    label->setParent(row);
    value->setParent(row);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // Only a value that is a QLabel with word wrap turned on takes the remaining width. Anything
    // else, such as a picker or a non-wrapping label, keeps its hinted width and is pushed to the
    // trailing edge by a stretch.
    auto* text = qobject_cast<QLabel*>(value);
    if (text && text->wordWrap()) {
        // A wrapping text takes the rest of the row, so that its height follows its width.
        layout->addWidget(value, 1);
    } else {
        layout->addStretch(1);
        layout->addWidget(value, 0, Qt::AlignVCenter);
    }
    return row;
}

// A value text of a row: quieter, and aligned to the trailing edge when it wraps.
TextLabel* valueText(const QString& text, QWidget* parent) {
    auto* value = new TextLabel(text, Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, parent);
    // Turning word wrap on is what makes labeledRow give this value the rest of the row.
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
}

// Produces a 20 by 20 transparent pixmap, matching the accent picker's icon size. A 10 px dot is
// drawn at (5,5), which centres it at (10,10) with a 5 px margin on every side.
QIcon accentSwatch(const QColor& color) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(5, 5, 10, 10));
    return QIcon(pm);
}


}  // namespace

SettingsView::SettingsView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    // Every category row shares this callback, so each one reads the current accent from AppState
    // when it paints.
    auto accent = [this] { return app_.accent().color(); };

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Top bar.
    auto* topBar = new QHBoxLayout();
    topBar->setContentsMargins(24, 14, 24, 14);
    topBar->addWidget(new IconTitle(QStringLiteral("gearshape"), tr("Settings"),
                                    Typography::font(Typography::Style::title2, Typography::Weight::bold),
                                    TextLabel::Tone::primary, this));
    topBar->addStretch(1);
    auto* done = new ActionButton(tr("Done"), QStringLiteral("xmark"), ActionButton::Kind::bordered,
                                  ActionButton::ControlSize::large, this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setMinimumWidth(84);
    // The width is fixed at the larger of 84 px and the button's own hint, so the button does not
    // grow with the bar.
    done->setFixedWidth(std::max(84, done->sizeHint().width()));
    // Ctrl+Escape, not Escape alone: Escape stays free for the controls of the page.
    done->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    done->setToolTip(tr("Close Settings (Esc)"));
    connect(done, &QPushButton::clicked, this, [this] { app_.closeSettings(); });
    topBar->addWidget(done);
    page->addLayout(topBar);
    page->addWidget(new Divider(Qt::Horizontal, this));

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Category list.
    auto* list = new QWidget(this);
    // The list is fixed at 190 px wide, and the scroll area beside it takes the remaining width
    // through its stretch factor.
    list->setFixedWidth(190);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(6, 8, 6, 8);
    listColumn->setSpacing(2);
    for (const CategoryInfo& info : kCategories) {
        auto* row = new ListRow(accent, list);
        // The object name is categoryRow_ followed by the raw value, for example
        // categoryRow_appearance.
        row->setObjectName(QStringLiteral("categoryRow_") + QLatin1String(info.rawValue));
        row->setAccessibleName(categoryTitle(info));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 6, 10, 6);
        rowLayout->addWidget(new IconTitle(QLatin1String(info.symbol), categoryTitle(info),
                                           Typography::font(Typography::Style::callout), TextLabel::Tone::primary, row));
        // The category is captured by value, so each row's click selects its own entry.
        const Category category = info.category;
        connect(row, &QAbstractButton::clicked, this, [this, category] { setSelectedCategory(category); });
        listColumn->addWidget(row);
        categoryRows_.push_back(row);
    }
    // The trailing stretch packs the rows at the top of the list.
    listColumn->addStretch(1);
    body->addWidget(list);
    body->addWidget(new Divider(Qt::Vertical, this));

    // Content column: a heading and the selected category's card, at most 760 wide.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither scroll bar is shown, and a resizable widget makes the holder follow the viewport's
    // size.
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget(scroll);
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    // The content column is capped at 760 px. Because it has stretch factor 1 and the spacer after
    // it has 0, the spacer takes any width beyond the cap, which keeps the column at the leading
    // edge.
    content->setMaximumWidth(760);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 16, 24, 16);
    contentColumn->setSpacing(14);
    // Starts with no title; setSelectedCategory fills in the symbol and title of the chosen
    // category.
    heading_ = new IconTitle(QStringLiteral("gearshape"), QString(), Typography::font(Typography::Style::headline),
                             TextLabel::Tone::primary, content);
    heading_->setObjectName(QStringLiteral("categoryHeading"));
    contentColumn->addWidget(heading_);
    // Built in Category order, because setSelectedCategory shows the card whose index equals the
    // category's integer value. The builders parent each card to this view, and the loop below
    // moves them into content.
    cards_ = {buildGeneralCard(), buildAppearanceCard(), buildAboutCard()};
    for (QWidget* card : cards_) {
        card->setParent(content);
        contentColumn->addWidget(card);
    }
    contentColumn->addStretch(1);
    holderRow->addWidget(content, 1);
    holderRow->addStretch(0);
    scroll->setWidget(holder);
    // The page shows the window's own background through the scroll area.
    holder->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    body->addWidget(scroll, 1);
    page->addLayout(body, 1);

    // Each of the three signals runs the full sync, which reads theme, accent and palette back
    // from AppState.
    connect(&app_, &AppState::themeChanged, this, &SettingsView::syncAppearance);
    connect(&app_, &AppState::accentChanged, this, &SettingsView::syncAppearance);
    connect(&app_, &AppState::paletteChanged, this, &SettingsView::syncAppearance);
    // The sync runs after every picker and palette row exists, so the controls show the stored
    // settings from the start. Selecting General then sets the heading and hides the other two
    // cards.
    syncAppearance();
    setSelectedCategory(Category::general);
}

void SettingsView::setSelectedCategory(Category category) {
    // Card i is shown only when i equals the category's integer value. For example,
    // Category::about (2) shows the third card built, the About card, and hides the other two.
    selected_ = category;
    for (size_t i = 0; i < categoryRows_.size(); ++i)
        static_cast<ListRow*>(categoryRows_[i])->setSelected(kCategories[i].category == category);
    for (const CategoryInfo& info : kCategories) {
        if (info.category != category) continue;
        // The heading takes the symbol and translated title of the matching table entry.
        heading_->set(QLatin1String(info.symbol), categoryTitle(info));
    }
    for (size_t i = 0; i < cards_.size(); ++i) cards_[i]->setVisible(int(i) == int(category));
}

QString SettingsView::versionText() {
    // There is no bundle to read a short version from, so the build's own version stands.
    return QString::fromLatin1(AppVersion::string);
}

// Built anew for each caller, because a widget has only one parent; the General and About cards
// each get their own copy.
QWidget* SettingsView::privacyRow(QWidget* parent) {
    return labeledRow(new IconTitle(QStringLiteral("hand.raised"), tr("Privacy"), Typography::font(Typography::Style::body),
                                    TextLabel::Tone::primary, parent),
                      valueText(tr("Everything runs locally. Scans, snapshots and trashes never leave this machine."), parent),
                      parent);
}

QWidget* SettingsView::buildGeneralCard() {
    auto* card = new Card(tr("General"), QStringLiteral("gearshape"), this);
    card->setObjectName(QStringLiteral("generalCard"));
    card->content()->addWidget(
        labeledRow(new IconTitle(QStringLiteral("magnifyingglass"), tr("Global search"),
                                 Typography::font(Typography::Style::body), TextLabel::Tone::primary, card),
                   valueText(PlatformTexts::adapt(tr("Press ⌘⇧Space in any app for floating search.")), card), card));
    card->content()->addWidget(new Divider(Qt::Horizontal, card));
    card->content()->addWidget(privacyRow(card));
    return card;
}

QWidget* SettingsView::buildAppearanceCard() {
    auto* card = new Card(tr("Appearance"), QStringLiteral("paintpalette"), this);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto rowLabel = [card](const QString& text) {
        return new TextLabel(text, Typography::font(Typography::Style::body), TextLabel::Tone::secondary, card);
    };

    QStringList themes;
    // The segments follow AppTheme::allCases() order. The activated handler and syncAppearance
    // both index that same list, which keeps segment and theme paired.
    for (AppTheme theme : AppTheme::allCases()) themes << theme.title();
    themePicker_ = new SegmentedControl(themes, SegmentedControl::ControlSize::regular, card);
    themePicker_->setObjectName(QStringLiteral("themePicker"));
    themePicker_->setAccessibleName(tr("Theme"));
    // The same 208 px as the accent picker, so the two controls line up at the trailing edge.
    themePicker_->setFixedWidth(208);
    connect(themePicker_, &SegmentedControl::activated, this,
            [this](int index) { app_.setTheme(AppTheme::allCases()[size_t(index)]); });
    card->content()->addWidget(labeledRow(rowLabel(tr("Theme")), themePicker_, card));
    card->content()->addWidget(new Divider(Qt::Horizontal, card));

    accentPicker_ = new QComboBox(card);
    accentPicker_->setObjectName(QStringLiteral("accentPicker"));
    accentPicker_->setAccessibleName(tr("Accent color"));
    accentPicker_->setFixedWidth(208);
    accentPicker_->setIconSize(QSize(20, 20));
    // Items are added in AccentChoice::allCases() order, the same order the handler below and
    // syncAppearance index into.
    for (AccentChoice accent : AccentChoice::allCases()) accentPicker_->addItem(accentSwatch(accent.color()), accent.title());
    // QComboBox emits activated only on user choice, so syncAppearance setting the index
    // programmatically does not write the accent back.
    connect(accentPicker_, &QComboBox::activated, this,
            [this](int index) { app_.setAccent(AccentChoice::allCases()[size_t(index)]); });
    card->content()->addWidget(labeledRow(rowLabel(tr("Accent")), accentPicker_, card));
    card->content()->addWidget(new Divider(Qt::Horizontal, card));

    auto* paletteBlock = new QHBoxLayout();
    paletteBlock->setSpacing(12);
    auto* paletteLabel = rowLabel(tr("Palette"));
    // A fixed width and top alignment keep the label level with the first palette row, however
    // many rows follow.
    paletteLabel->setFixedWidth(150);
    paletteBlock->addWidget(paletteLabel, 0, Qt::AlignTop);
    auto* paletteList = new QVBoxLayout();
    paletteList->setSpacing(2);
    for (AppPalette palette : AppPalette::allCases()) {
        // Reads the accent at each paint, like the category rows, so selection and focus tints
        // follow accent changes.
        auto* row = new ListRow([this] { return app_.accent().color(); }, card);
        // The object name is paletteRow_ followed by the palette's raw value.
        row->setObjectName(QStringLiteral("paletteRow_") + palette.rawValue());
        row->setAccessibleName(palette.title());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 4, 6, 4);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(new ColorDot(palette.swatch(), 12, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(new TextLabel(palette.title(), Typography::font(Typography::Style::body), TextLabel::Tone::primary, row));
        texts->addWidget(new TextLabel(palette.subtitle(), Typography::font(Typography::Style::caption),
                                       TextLabel::Tone::secondary, row));
        rowLayout->addLayout(texts, 1);
        auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 13, TextLabel::Tone::primary, row);
        // syncAppearance finds the mark again by this object name, tints it with the accent and
        // shows it only on the current palette's row.
        check->setObjectName(QStringLiteral("selectedMark"));
        check->setToolTip(tr("Currently selected palette"));
        rowLayout->addWidget(check, 0, Qt::AlignVCenter);
        // Clicking the current palette assigns it again: the setting is written again.
        connect(row, &QAbstractButton::clicked, this, [this, palette] { app_.setPalette(palette); });
        paletteList->addWidget(row);
        // paletteRows_ follows AppPalette::allCases() order, which syncAppearance relies on when
        // it pairs row i with palette i.
        paletteRows_.push_back(row);
    }
    paletteBlock->addLayout(paletteList, 1);
    card->content()->addLayout(paletteBlock);
    return card;
}

QWidget* SettingsView::buildAboutCard() {
    auto* card = new Card(tr("About Kestrova"), QStringLiteral("info.circle"), this);
    card->setObjectName(QStringLiteral("aboutCard"));

    auto* identity = new QHBoxLayout();
    identity->setSpacing(14);
    auto* mark = new BrandMark(card);
    mark->setFixedSize(48, 48);
    // Decorative here: the name stands beside it.
    mark->setAccessibleName(QString());
    identity->addWidget(mark, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    QFont nameFont = Typography::font(Typography::Style::title, Typography::Weight::semibold);
    // Tightens the name's letter spacing by 0.4 px per character.
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    names->addWidget(new TextLabel(QStringLiteral("Kestrova"), nameFont, TextLabel::Tone::primary, card));
    names->addWidget(new TextLabel(PlatformTexts::adapt(tr("See what is taking up space on your Mac.")),
                                   Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, card));
    identity->addLayout(names);
    identity->addStretch(1);
    card->content()->addLayout(identity);
    card->content()->addWidget(new Divider(Qt::Horizontal, card));

    // The version is set in the system's fixed-width font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Typography::font(Typography::Style::callout).pixelSize());  // interface sizes are pixels
    auto* version = new TextLabel(versionText(), mono, TextLabel::Tone::secondary, card);
    version->setObjectName(QStringLiteral("versionText"));
    card->content()->addWidget(
        labeledRow(new TextLabel(tr("Version"), Typography::font(Typography::Style::body), TextLabel::Tone::primary, card),
                   version, card));
    card->content()->addWidget(new Divider(Qt::Horizontal, card));

    auto* links = new QHBoxLayout();
    links->setSpacing(20);
#ifdef KESTROVA_WEBSITE_URL
    // Without this macro the URL is empty, and therefore invalid, which sends the code to the
    // plain-text branch below.
    const QUrl site(QStringLiteral(KESTROVA_WEBSITE_URL));
#else
    const QUrl site;
#endif
    // Only a valid URL with an http or https scheme becomes a clickable link; any other scheme
    // gets the inert label.
    if (site.isValid() && (site.scheme() == QLatin1String("https") || site.scheme() == QLatin1String("http"))) {
        // The fully encoded URL is HTML-escaped before it goes into the href, so quotes or
        // ampersands in it stay inside the attribute. setOpenExternalLinks lets Qt open a clicked
        // link with QDesktopServices.
        auto* website = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toString(QUrl::FullyEncoded).toHtmlEscaped(), tr("Website")),
                                   card);
        website->setFont(Typography::font(Typography::Style::callout));
        website->setTextFormat(Qt::RichText);
        website->setOpenExternalLinks(true);
        website->setObjectName(QStringLiteral("websiteLink"));
        links->addWidget(website);
    } else {
        // This build names no web site: the link shows, but leads nowhere.
        auto* website = new TextLabel(tr("Website"), Typography::font(Typography::Style::callout), TextLabel::Tone::tertiary, card);
        // Both branches use the same object name, so the element can be looked up whichever branch
        // ran.
        website->setObjectName(QStringLiteral("websiteLink"));
        website->setToolTip(tr("No website is set for this build."));
        links->addWidget(website);
    }
    links->addStretch(1);
    card->content()->addLayout(links);
    card->content()->addWidget(new Divider(Qt::Horizontal, card));
    card->content()->addWidget(privacyRow(card));
    return card;
}

void SettingsView::syncAppearance() {
    // Finds the index of AppState's current theme in allCases() and applies it. When no entry
    // matches, the picker keeps its previous index.
    const auto& themes = AppTheme::allCases();
    for (size_t i = 0; i < themes.size(); ++i)
        if (themes[i] == app_.theme()) themePicker_->setCurrentIndex(int(i));
    const auto& accents = AccentChoice::allCases();
    for (size_t i = 0; i < accents.size(); ++i)
        if (accents[i] == app_.accent()) accentPicker_->setCurrentIndex(int(i));
    const auto& palettes = AppPalette::allCases();
    // The loop is bounded by both lists, so a palette without a row, or a row without a palette,
    // is skipped.
    for (size_t i = 0; i < palettes.size() && i < paletteRows_.size(); ++i) {
        auto* check = paletteRows_[i]->findChild<SymbolView*>(QStringLiteral("selectedMark"));
        // The checkmark takes the current accent, so an accent change recolours it here.
        check->setColor(app_.accent().color());
        // Hidden rather than removed, so rows keep their height; the mark moves at once.
        QSizePolicy keep = check->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        check->setSizePolicy(keep);
        check->setVisible(palettes[i] == app_.palette());
    }
    // Rows paint the accent through their callbacks, so a repaint is all it takes to show a new
    // accent.
    for (QWidget* row : categoryRows_) row->update();
    for (QWidget* row : paletteRows_) row->update();
}

}  // namespace kestrova
