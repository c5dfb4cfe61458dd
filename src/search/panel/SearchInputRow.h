#pragma once

#include <QColor>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kestrova {

// The top row of the search panel: a magnifier, the query field, a clear button while the field
// holds text, the smart-filters button (in the accent colour while the filter help is open) and
// the close button. It keeps nothing; the panel tells it what to show.
class SearchInputRow : public QWidget {
    Q_OBJECT
public:
    SearchInputRow(const QColor& accent, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QToolButton* filterButton() const { return filterButton_; }

    // Shows the query (the field is written only when its text differs, so the cursor stays
    // where the user types) and whether the filter help is open.
    void showState(const QString& query, bool filterHelpOpen);

signals:
    // The user changed the field's text.
    void queryEdited(const QString& text);
    void clearClicked();
    void filterClicked();
    void closeClicked();

private:
    QColor accent_;
    QLineEdit* field_;
    QToolButton* clearButton_;
    QToolButton* filterButton_;
    bool filterIconActive_ = false;
};

}  // namespace kestrova
