#pragma once

#include <QWidget>

namespace kestrova {

// What the results area shows while a search waits for its pause or runs: a spinner over
// "Searching…".
class SearchingView : public QWidget {
    Q_OBJECT
public:
    explicit SearchingView(QWidget* parent = nullptr);
};

}  // namespace kestrova
