#pragma once

#include "search/panel/SearchPlate.h"

#include <QString>

class QLabel;

namespace kestrova {

// The strip along the bottom of the search panel: the product's mark and name and a hint for
// each key the panel binds, the last one naming the scope that Tab moves; above them, when there
// is one, a line saying what is wrong with the search itself.
class SearchFooter : public SearchPlate {
    Q_OBJECT
public:
    SearchFooter(const QString& scopeLabel, QWidget* parent = nullptr);

    void setScopeLabel(const QString& scopeLabel);
    // The scope hint as shown ("Scope: Home").
    QString scopeText() const;
    // Shows `notice` above the hints (none when empty).
    void setNotice(const QString& notice);
    // The notice as shown; empty when hidden.
    QString noticeText() const;

private:
    QWidget* footerKey(const QString& key, const QString& label, QLabel** labelOut = nullptr);

    QLabel* scopeHint_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace kestrova
