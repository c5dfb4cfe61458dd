#pragma once

#include "core/scan/FileTypeCategory.h"
#include "state/AppSection.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <map>

class QLabel;

namespace kestrova {

class AppState;
class DiskGauge;
class ActionButton;
class SidebarRow;
class TextLabel;

// The window's left column: the three ways to start a scan, the usage of the home volume, the
// tool sections, the staged items (when there are any) and the legend of file-type colours.
// The drive figures are sampled again whenever the column is shown and every minute while it is.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(AppState& app, QWidget* parent = nullptr);

    // The section rows, in the order shown: Analysis, then the tools.
    static const std::array<AppSection, 11>& toolSections();
    // The categories of the legend, in the order shown (other is left out).
    static const std::array<FileTypeCategory, 9>& legendCategories();
    // How often the drive figures are sampled while the column is shown.
    static constexpr int driveRefreshMilliseconds = 60'000;

    // The staged row's text: "3 items · 1.2 GB" (the noun is always plural).
    static QString stagedText(qsizetype count, int64_t bytes);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildScanActions();
    QWidget* buildLegend();
    QWidget* sectionHeader(const QString& title);
    QWidget* figureRow(const QString& label, TextLabel*& value);

    void refreshScanning();
    void refreshDrive();
    void refreshSection();
    void refreshStaged();

    AppState& app_;
    ActionButton* scanFullButton_ = nullptr;
    ActionButton* scanHomeButton_ = nullptr;
    ActionButton* chooseButton_ = nullptr;
    DiskGauge* gauge_ = nullptr;
    TextLabel* totalValue_ = nullptr;
    TextLabel* usedValue_ = nullptr;
    TextLabel* availableValue_ = nullptr;
    std::map<AppSection::Value, SidebarRow*> toolRows_;
    QWidget* stagedBlock_ = nullptr;
    SidebarRow* stagedRow_ = nullptr;
    QTimer* driveTimer_;
};

}  // namespace kestrova
