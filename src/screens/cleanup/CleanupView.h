#pragma once

#include "widgets/ToolPage.h"

#include <functional>

class QProgressBar;
class QScrollArea;
class QTreeView;

namespace kestrova {

class ActionButton;
class AppState;
class StagedItemsModel;
class TextLabel;

// The Cleanup screen: the staged items with their sizes and total, removal of single items,
// and the one confirmed move of the whole list to the Trash, with its progress.
class CleanupView : public ToolPage {
    Q_OBJECT
public:
    explicit CleanupView(AppState& app, QWidget* parent = nullptr);

    // Asks the user to confirm the move; true to go ahead. Given the question and the message.
    using Confirm = std::function<bool(const QString& title, const QString& message)>;
    // Replaces the confirmation dialog (tests answer it without a dialog).
    void setConfirm(Confirm confirm);

    // Asks for confirmation and, when given, moves every staged item to the Trash. Does nothing
    // while nothing is staged. The move button and Ctrl+Backspace come here.
    void requestMoveToTrash();

    // The texts of the confirmation for the current staging list.
    QString confirmationTitle() const;
    QString confirmationMessage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The most lines the outcome of a move takes before it scrolls.
    static constexpr int kResultLines = 6;

    void refresh();
    // Gives the outcome's area the height of its text at the current width, up to kResultLines.
    void fitResult();

    AppState& app_;
    Confirm confirm_;
    StagedItemsModel* model_ = nullptr;
    ActionButton* moveButton_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    TextLabel* status_ = nullptr;
    TextLabel* result_ = nullptr;
    QScrollArea* resultArea_ = nullptr;  // holds result_
    QWidget* emptyState_ = nullptr;
    QWidget* listPanel_ = nullptr;
    QTreeView* list_ = nullptr;
    TextLabel* total_ = nullptr;
};

}  // namespace kestrova
