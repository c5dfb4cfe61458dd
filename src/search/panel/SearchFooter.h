#pragma once

#include "search/panel/SearchPlate.h"

#include <QString>

class QLabel;

namespace kestrova {

// The strip along the bottom of the search panel: the product's mark and name and a hint for
// each key the panel binds, the last one naming the scope that Tab moves.
class SearchFooter : public SearchPlate {
    Q_OBJECT
public:
    SearchFooter(const QString& scopeLabel, QWidget* parent = nullptr);

    void setScopeLabel(const QString& scopeLabel);
    // The scope hint as shown ("Scope: Home").
    QString scopeText() const;

private:
    QWidget* footerKey(const QString& key, const QString& label, QLabel** labelOut = nullptr);

    QLabel* scopeHint_ = nullptr;
};

}  // namespace kestrova
