#pragma once

#include "search/ParsedSearch.h"
#include "search/SearchTokenType.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kestrova {

class SearchChip;

// The row below the query field while it holds text: one chip per filter the query holds (each
// with a ✕ that removes it), a plain chip naming the scope when the query names no place, the
// status of the search, and the button that shows a result in the scan.
class SearchFilterBar : public QWidget {
    Q_OBJECT
public:
    SearchFilterBar(const QColor& accent, QWidget* parent = nullptr);

    // What the bar shows: the chips of the parsed query (the scope's label when it names no
    // place), the status text (blue while searching) and whether the jump button shows. Chips
    // are made anew only when their texts change, so a chip under the pointer survives a redraw.
    void showState(const ParsedSearch& parsed, const QString& scopeLabel, const QString& status, bool searching, bool canJump);

    // The chips, left to right.
    QList<SearchChip*> chips() const { return chips_; }
    QString statusText() const;
    // The "Open in Kestrova" button.
    QToolButton* jumpButton() const { return jumpButton_; }

signals:
    // The ✕ of the chip of the category was clicked.
    void filterRemoved(SearchTokenType category);
    void jumpClicked();

private:
    QWidget* chipRow_;
    QHBoxLayout* chipLayout_;
    QList<SearchChip*> chips_;
    QLabel* status_;
    QToolButton* jumpButton_;
};

}  // namespace kestrova
