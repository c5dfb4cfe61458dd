#pragma once

#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class ActionButton;

// The frame of a tool screen: a column padded 14, with 12 between its rows, that holds the
// header row (the screen's symbol and title on the left, its own controls on the right) over a
// stack of pages, such as the empty state and the results, that takes the rest of the height.
class ToolPage : public QWidget {
    Q_OBJECT
public:
    // A spinner beside `text` in `style` and the secondary tone: the sign that a listing runs.
    static QWidget* loadingRow(const QString& text, Typography::Style style, QWidget* parent);

protected:
    // `symbol` names the symbol shown before the title and large in the empty state.
    ToolPage(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    // One page of the stack: a column without margins, with 12 between its rows.
    struct Page {
        QWidget* widget;
        QVBoxLayout* column;
    };

    // The header row; what is added goes right of the title and the room after it.
    QHBoxLayout* header() const { return header_; }
    // Adds a Refresh button ("refreshButton") to the header; `refresh` runs on each click.
    ActionButton* addRefreshButton(const std::function<void()>& refresh);

    // The stack of pages under the header.
    QStackedWidget* pages() const { return pages_; }
    // Puts `row` between the header and the stack of pages, over every page.
    void addRowAbovePages(QWidget* row);
    // Puts `row` under the stack of pages, under every page.
    void addRowBelowPages(QWidget* row);
    // The room between the rows of the frame (12 unless set).
    void setRowSpacing(int spacing);
    // Adds a page named `objectName` at the end of the stack.
    Page addPage(const QString& objectName);
    // Adds the empty-state page ("emptyState") at the end of the stack: the screen's symbol at
    // 46 points, the rows given to addEmptyRow under it, all centred across and in the height.
    QWidget* addEmptyState();
    // Adds a row, centred across, at the end of the empty state.
    void addEmptyRow(QWidget* row);
    // Adds a centred text to the empty state, wrapped at 440 points.
    TextLabel* addEmptyText(const QString& text, Typography::Style style, TextLabel::Tone tone);

private:
    QString symbol_;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QVBoxLayout* emptyColumn_ = nullptr;
};

}  // namespace kestrova
