#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

namespace kestrova {

// A borderless area that scrolls vertically over one rounded panel holding a column of rows; the
// height the rows leave is left empty below the panel.
class RowPanelScrollArea : public QScrollArea {
public:
    // `rowMargins` pad the column of rows inside the panel.
    RowPanelScrollArea(const QMargins& rowMargins, QWidget* parent = nullptr);

    // The column the rows go into.
    QVBoxLayout* rows() const { return rows_; }

private:
    QVBoxLayout* rows_;
};

}  // namespace kestrova
