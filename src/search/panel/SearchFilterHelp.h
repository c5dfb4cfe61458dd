#pragma once

#include "search/ParsedSearch.h"
#include "search/panel/SearchPlate.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class SearchChip;

// The smart-filter help: a card per kind of filter word (type, place, size, age) whose chips put
// their word into the query or, when the query applies it already, take it out; and a row of
// example queries. It shows on the start page and, opened with the filter button, below the
// results. It keeps nothing; the panel tells it what the query applies and where the pointer is.
class SearchFilterHelp : public SearchPlate {
    Q_OBJECT
public:
    explicit SearchFilterHelp(QWidget* parent = nullptr);

    // Marks the chips that the parsed query applies, and the one under the pointer.
    void showState(const ParsedSearch& parsed, const std::optional<QString>& hoveredChip);

    // The filter chips of the cards, card by card.
    QList<SearchChip*> chips() const { return chips_; }

signals:
    void chipClicked(const QString& chip);
    // The pointer entered (true) or left (false) the chip.
    void chipHovered(const QString& chip, bool inside);
    void exampleClicked(const QString& example);

private:
    QWidget* card(const QString& title, const QString& icon, const QStringList& chips, const QColor& color);
    SearchChip* filterChipButton(const QString& text, const QColor& color, QWidget* parent);
    SearchChip* filterExample(const QString& example, QWidget* parent);

    QList<SearchChip*> chips_;
};

}  // namespace kestrova
