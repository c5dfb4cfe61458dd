#pragma once

#include "core/scan/ScanProgress.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QVariantAnimation;

namespace kestrova {

class AppState;
class TextLabel;

// The Analysis section while a scan runs: the logo on a soft glow, the folder being read, a live
// byte counter, a sweeping bar, the folder and file counts and "Cancel Scan".
class ScanProgressView : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgressView(AppState& app, QWidget* parent = nullptr);

    // What the path line shows: the item being read and, when there is one, its parent folder.
    struct PathLine {
        QString item;
        QString parent;
    };
    // The path line for a progress record; hasReportedPath tells "Finishing up…" from
    // "Preparing to scan…" while no path is known. A part far longer than the line can show (a
    // deep path) keeps its two ends around an ellipsis, so the labels never lay out all of it.
    static PathLine pathLine(const std::optional<ScanProgress>& progress, bool hasReportedPath);
    // A count with its digits grouped in threes, as every count is shown.
    static QString decimal(int64_t count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    AppState& app_;
    bool hasReportedPath_ = false;
    std::optional<bool> tilesDimmed_;
    TextLabel* item_ = nullptr;
    TextLabel* parentPath_ = nullptr;
    QWidget* bytes_ = nullptr;
    QWidget* rail_ = nullptr;
    TextLabel* folders_ = nullptr;
    TextLabel* files_ = nullptr;
    QGraphicsOpacityEffect* tilesOpacity_ = nullptr;
    QPropertyAnimation* tilesFade_ = nullptr;
    QVariantAnimation* sweep_ = nullptr;
};

}  // namespace kestrova
