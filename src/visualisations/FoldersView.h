#pragma once

#include "visualisations/OutlineView.h"

namespace kestrova {

// The folders visualisation: the shown folder's visible children as an expandable outline in
// stored order. A click only selects; every row has a stage, reveal and open menu.
class FoldersView : public OutlineView {
    Q_OBJECT
public:
    explicit FoldersView(AppState& app, QWidget* parent = nullptr);

protected:
    std::unique_ptr<QMenu> rowMenu(FileNode* node) override;
    void rowClicked(FileNode* node) override;
};

}  // namespace kestrova
