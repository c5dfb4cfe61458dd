/*
 * Paints the list visualisation: an OutlineView with the columns Name, Size, Size on disk and
 * Modified, whose cells are drawn by the nested ListRow delegate from each row's node. The
 * constructor installs the delegate and fixes the three right columns to the widths the delegate
 * reports, so header and cells stay aligned. The delegate reads nodes from the view's OutlineModel
 * and the accent and selection from AppState, and caches tinted icons keyed by symbol and tint.
 * applyWash lays the tree on the canvas wash, and changeEvent repeats it after every palette
 * change. A click selects a row and also focuses it if it is a directory; row menus come from
 * OutlineRowMenu.
 */
#include "visualisations/ListView.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "visualisations/MediumDateFormat.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"
#include "visualisations/RowNameText.h"
#include "visualisations/VisualizationCanvas.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <string>

namespace kestrova {

namespace {

// Shared by sizeHint and the header setup, so the cells' hint and the fixed section widths agree.
constexpr int kSizeWidth = 90;
constexpr int kDateWidth = 130;

// Up to ten lower-case name pieces that map to one symbol; unused slots are null and skipped by
// the match loop.
struct IconRule {
    std::array<const char*, 10> pieces;
    const char* symbol;
};

// Checked in order and the first match wins; a piece found in no rule falls back to "doc".
const IconRule kIconRules[] = {
    {{"png", "jpg", "jpeg", "heic", "gif", "tiff"}, "photo"},
    {{"pdf"}, "doc.richtext"},
    {{"zip", "dmg", "7z", "tar", "gz", "bz2"}, "archivebox"},
    {{"swift", "py", "js", "ts", "rb", "go", "rs", "c", "cpp", "h"}, "chevron.left.forwardslash.chevron.right"},
    {{"mp4", "mov", "m4v"}, "film"},
    {{"mp3", "m4a", "wav", "flac"}, "music.note"},
};

}  // namespace

ListView::ListRow::ListRow(AppState& app, const OutlineModel& model, QObject* parent)
    : QStyledItemDelegate(parent), app_(app), model_(model) {}

QString ListView::ListRow::iconName(const FileNode& node) {
    // Links are tested before directories, so a link to a folder gets "link".
    if (node.isSymbolicLink()) return QStringLiteral("link");
    if (node.isDirectory()) return QStringLiteral("folder");
    // The last non-empty piece between dots, lower-cased (ASCII: every listed piece is).
    const std::string_view name = node.name();
    // Trailing dots are trimmed first: "report.pdf." ends after "pdf", and a name of only dots (or
    // empty) gives "doc".
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '.') --end;
    if (end == 0) return QStringLiteral("doc");
    // The piece runs from after the last dot before `end`, or from the start when there is none:
    // "Photo.JPG" gives "JPG", "Makefile" gives "Makefile" (no rule, so "doc"), ".gz" gives "gz".
    const std::size_t dot = name.rfind('.', end - 1);
    std::string piece(name.substr(dot == std::string_view::npos ? 0 : dot + 1, end - (dot == std::string_view::npos ? 0 : dot + 1)));
    // Adds 32 only to bytes 'A' to 'Z', so "JPG" becomes "jpg" and bytes of UTF-8 names pass
    // unchanged.
    std::transform(piece.begin(), piece.end(), piece.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const IconRule& rule : kIconRules)
        for (const char* p : rule.pieces)
            if (p && piece == p) return QString::fromLatin1(rule.symbol);
    return QStringLiteral("doc");
}

QString ListView::ListRow::dateText(const FileNode& node) {
    const std::optional<int64_t> date = node.dateModified();
    // With `true`, MediumDateFormat appends the short time to the date.
    return date ? MediumDateFormat::format(*date, true) : QStringLiteral("—");
}

QSize ListView::ListRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Column 0 asks for 200 but its section is stretched by the header; every column asks for the
    // fixed row height.
    return {index.column() == 0 ? 200 : index.column() == 3 ? kDateWidth : kSizeWidth, height};
}

void ListView::ListRow::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FileNode* node = model_.node(index);
    // An index with no node draws nothing.
    if (!node) return;
    // The painter is shared by every cell, so the font and pen set below are undone by the restore
    // at the end.
    p->save();
    const QPalette& pal = option.palette;
    const QFont callout = Typography::font(Typography::Style::callout, Typography::Weight::regular, true);
    p->setFont(callout);
    // The name cell is inset 4 on the left; every cell is inset 6 on the right so right-aligned
    // values clear the column edge.
    const QRect r = option.rect.adjusted(index.column() == 0 ? 4 : 0, 0, -6, 0);
    if (index.column() == 0) {
        const bool folder = node->isDirectory();
        const QColor tint = folder ? app_.accent().color() : Typography::secondary(pal);
        const QString symbol = iconName(*node);
        // The tint's ARGB hex is part of the key, so a new accent or palette adds fresh entries
        // instead of reusing icons in old colours.
        const QString key = symbol + tint.name(QColor::HexArgb);
        auto it = icons_.constFind(key);
        if (it == icons_.constEnd()) it = icons_.insert(key, Icons::symbol(symbol, tint));
        // The icon is 16 by 14, centred vertically on the row.
        it->paint(p, QRect(r.left(), r.center().y() - 7, 16, 14));
        // Rows are matched to the selection by id, not by pointer.
        const bool selected = app_.selectedNode() && app_.selectedNode()->id() == node->id();
        p->setPen(selected ? app_.accent().color() : Typography::primary(pal));
        // The name starts 24 past the cell's left: 16 for the icon and 8 of gap.
        RowNameText::draw(p, r.adjusted(16 + 8, 0, 0, 0), AppState::displayPath(node->name()), AppState::notScannedNote(*node), pal);
    } else {
        QString text;
        if (index.column() == 1) text = QString::fromStdString(node->formattedBytes());
        else if (index.column() == 2) text = QString::fromStdString(node->formattedBytesOnDisk());
        else text = dateText(*node);
        p->setPen(Typography::secondary(pal));
        // Values too wide for the fixed column are cut at the right with an ellipsis.
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, QFontMetrics(callout).elidedText(text, Qt::ElideRight, r.width()));
    }
    p->restore();
}

ListView::ListView(AppState& app, QWidget* parent)
    : OutlineView(app, OutlineTree::Top::node,
                  {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Size on disk"), QStringLiteral("Modified")},
                  parent) {
    // The delegate is parented to the tree, which deletes it; it keeps references to app_ and
    // *model_, so both must outlive it.
    tree_->setItemDelegate(new ListRow(app_, *model_, tree_));
    QHeaderView* header = tree_->header();
    // With the last section not stretching, only the Name column takes spare width and the three
    // value columns stay at their fixed widths.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column : {1, 2, 3}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, column == 3 ? kDateWidth : kSizeWidth);
    }
    // Headers can't be clicked, so there is no sorting by column; row order comes from rowOrder.
    header->setSectionsClickable(false);
    header->setFont(Typography::font(Typography::Style::caption, Typography::Weight::regular, true));
    applyWash();
    setAccessibleName(QStringLiteral("List"));
}

void ListView::applyWash() {
    // The list lies on the visualisations' wash, like the canvas views. The wash of most palettes
    // keeps its darkness or lightness whatever the theme, so the text follows the wash, not the
    // theme. The palette comes from this view, which follows the theme; the list's own is fixed.
    const QColor wash = NodeColors::canvasWash();
    // inkPaletteOn starts from this view's palette, which follows the theme, and picks text
    // colours for the wash.
    QPalette pal = VisualizationCanvas::inkPaletteOn(palette(), wash);
    // Base is the background of the rows, so setting it puts the list on the wash.
    pal.setColor(QPalette::Base, wash);
    tree_->setPalette(pal);
}

void ListView::changeEvent(QEvent* event) {
    // The base class handles the event first; the wash is then laid again over whatever palette
    // resulted.
    OutlineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyWash();
}

// A null node yields no menu, which OutlineRowMenu::exec accepts.
std::unique_ptr<QMenu> ListView::rowMenu(FileNode* node) { return OutlineRowMenu::buildListRow(app_, node, this); }

void ListView::rowClicked(FileNode* node) {
    // `node` is dereferenced, so it must not be null; files are only selected, folders are also
    // focused.
    app_.select(node);
    if (node->isDirectory()) app_.focus(node);
}

std::optional<SizeMode> ListView::rowOrder() const { return app_.sizeMode(); }

void ListView::shownNodeChanged() {
    // Without a node to show there is no list at all, header included.
    tree_->setVisible(shownNode() != nullptr);
}

}  // namespace kestrova
