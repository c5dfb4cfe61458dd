#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QHBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class FileNode;
class TextLabel;

// One copy of a duplicate group: its name and path, the keeper badge on the group's newest copy,
// its modification date, a reveal button and the keep control that stages or unstages copies.
class DuplicateMemberRow : public QWidget {
    Q_OBJECT
public:
    // Shows a copy in the file manager.
    using Reveal = std::function<void(const FileNode&)>;
    // Which keep control a copy shows.
    enum class KeepState { unstage, kept, keepThis };

    // otherCopyCount: the group's copies minus one; isRecommendedKeep: this copy is the group's
    // newest file.
    DuplicateMemberRow(AppState& app, const FileNode& file, int64_t otherCopyCount, bool isRecommendedKeep, Reveal reveal,
                       QWidget* parent = nullptr);

    const FileNode& file() const { return file_; }
    bool isRecommendedKeep() const { return recommended_; }

    // The keep control as it stands now: "Unstage" for a staged copy, else "Kept ✓" for the
    // keeper, else "Keep this".
    QAbstractButton* keepButton() const;
    KeepState keepState() const { return state_; }
    QAbstractButton* revealButton() const;
    // The date text, or null for a copy without a modification date.
    TextLabel* dateLabel() const { return date_; }

    // Reads the copy's staging mark and keeper state again.
    void refresh();

    // The modification date as the row shows it, in the user's locale.
    static QString formatDate(int64_t secondsSince1970);
    // The green of kept copies for the palette (a little brighter on dark backgrounds).
    static QColor keeperGreen(const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    KeepState currentState() const;
    void rebuildKeepButton();
    void applyTints();
    void keepClicked();

    AppState& app_;
    const FileNode& file_;
    int64_t otherCopyCount_;
    bool recommended_;
    Reveal reveal_;
    KeepState state_ = KeepState::keepThis;
    QHBoxLayout* row_ = nullptr;
    TextLabel* date_ = nullptr;
    ActionButton* revealButton_ = nullptr;
    ActionButton* keepButton_ = nullptr;
};

}  // namespace kestrova
