#pragma once

#include <QWidget>

namespace kestrova {

class SearchFilterHelp;

// The start page of the search panel: the product's mark, what the panel does and how Tab
// scopes it, and the filter help.
class SearchHintView : public QWidget {
    Q_OBJECT
public:
    explicit SearchHintView(QWidget* parent = nullptr);

    SearchFilterHelp* filterHelp() const { return help_; }

private:
    SearchFilterHelp* help_;
};

}  // namespace kestrova
