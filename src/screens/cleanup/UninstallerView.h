#pragma once

#include "screens/cleanup/UninstallAppRow.h"
#include "widgets/ToolPage.h"

#include <functional>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class CapsuleBar;
class TextLabel;

// The Uninstaller screen: the installed applications with what they leave behind, the queue of
// those to remove and the one confirmed move of the queue, with its leftovers, to the Trash.
class UninstallerView : public ToolPage {
    Q_OBJECT
public:
    explicit UninstallerView(AppState& app, QWidget* parent = nullptr);

    // Asks the user to confirm the move; true to go ahead. Given the question, the message and
    // every path that will move.
    using Confirm = std::function<bool(const QString& title, const QString& message, const QString& details)>;
    // Replaces the confirmation dialog (tests answer it without a dialog).
    void setConfirm(Confirm confirm);
    // Replaces how a bundle is shown in the file manager (tests record it instead).
    void setReveal(UninstallAppRow::Reveal reveal);

    // Asks for confirmation and, when given, runs the uninstall queue. Nothing while the queue
    // is empty or a run is in progress. The uninstall button comes here.
    void requestUninstall();

    // The texts of the confirmation for the current queue.
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    // Every bundle copy and every leftover (with its label) the run will move, one per line.
    QString confirmationDetails() const;

    // The rows shown now, in order.
    const std::vector<UninstallAppRow*>& rows() const { return rows_; }

protected:
    // Each showing starts a listing when there is no list and none runs.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();

    AppState& app_;
    Confirm confirm_;
    UninstallAppRow::Reveal reveal_;
    QWidget* loadingRow_ = nullptr;
    ActionButton* refreshButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    ActionButton* scanButton_ = nullptr;
    QWidget* emptyLoadingRow_ = nullptr;
    QWidget* results_ = nullptr;
    TextLabel* appCount_ = nullptr;
    TextLabel* queued_ = nullptr;
    QVBoxLayout* rowColumn_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    CapsuleBar* progressBar_ = nullptr;
    TextLabel* status_ = nullptr;
    TextLabel* result_ = nullptr;
    TextLabel* unreadable_ = nullptr;
    QWidget* queueBar_ = nullptr;
    ActionButton* uninstallButton_ = nullptr;
    std::vector<UninstallAppRow*> rows_;
};

}  // namespace kestrova
