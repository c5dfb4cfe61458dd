#pragma once

#include "core/monitor/SystemMonitor.h"
#include "screens/organise/MonitorPalette.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLayout;
class QTimer;

namespace kestrova {

class CapsuleBar;
class FilledShape;
class MemoryBar;
class Sparkline;
class TextLabel;

// The System monitor screen: samples the machine once a second while it is shown and draws
// the processor, memory, network and power cards and the busiest processes. Every sample and
// history lives with the screen; leaving the section discards them.
class MonitorView : public QWidget {
    Q_OBJECT
public:
    // Takes one reading of the machine; runs off the GUI thread.
    using Sampler = std::function<SystemMonitor::Sample()>;
    // The processor summary line; runs on the GUI thread when the screen is shown.
    using ChipReader = std::function<std::string()>;

    // Without readers the real machine is read.
    explicit MonitorView(QWidget* parent = nullptr, Sampler sampler = {}, ChipReader chip = {});
    ~MonitorView() override;

    // Replaces the sampler for the samples started from now on.
    void setSampler(Sampler sampler);
    // Replaces the summary reader; it is read the next time the screen is shown.
    void setChipReader(ChipReader chip);

    // One sampling tick, as the timer gives: starts a sample off the GUI thread unless one is
    // in flight, in which case the tick is dropped, not queued.
    void refresh();
    // A sample is in flight.
    bool isSampling() const { return isSampling_; }
    // The one-second timer behind the ticks (precise, running while the screen is shown).
    QTimer* timer() const { return timer_; }

    // The latest readings; the initial values until the first sample arrives.
    const CPUSample& cpu() const { return cpu_; }
    const MemorySample& memory() const { return memory_; }
    const NetRateSample& network() const { return network_; }
    const BatterySample& battery() const { return battery_; }
    const std::vector<ProcessSample>& processes() const { return processes_; }
    const QString& chip() const { return chip_; }

    // User, system and busy shares of the processor ticks between the two latest samples (the
    // first against an all-zero reading), in percent; 0 when no tick passed.
    double userPercent() const;
    double sysPercent() const;
    double loadPercent() const;

    // The last 30 points of each series, oldest first.
    const std::vector<double>& cpuUserHistory() const { return cpuUserHistory_; }
    const std::vector<double>& cpuSysHistory() const { return cpuSysHistory_; }
    const std::vector<double>& downHistory() const { return downHistory_; }
    const std::vector<double>& upHistory() const { return upHistory_; }

    // Appends `value` and drops the oldest values beyond `maxCount`.
    static void push(std::vector<double>& values, double value, size_t maxCount);
    // How many points each history keeps.
    static constexpr size_t kHistoryLength = 30;

signals:
    // A sample arrived and the screen shows it.
    void sampleApplied();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(const SystemMonitor::Sample& sample);
    void updateCards();

    QWidget* cpuCard();
    QWidget* memoryCard();
    QWidget* networkCard();
    void readChip();
    QWidget* powerCard();
    QWidget* processesTable();
    QWidget* cardHeader(const QString& symbol, const QString& title);
    QWidget* iconBadge(const QString& systemName);
    QWidget* legendCell(const QString& label, TextLabel** value, MonitorPalette::Color colour);
    QWidget* rateRow(const QString& label, TextLabel** rate, const QString& arrow, MonitorPalette::Color arrowColour);
    QWidget* statBox(const QString& label, TextLabel** value, MonitorPalette::Color valueColour);

    Sampler sampler_;
    ChipReader chipReader_;
    QTimer* timer_;
    bool isSampling_ = false;

    CPUSample cpu_;
    CPUSample previousCpu_;
    MemorySample memory_;
    NetRateSample network_;
    BatterySample battery_;
    std::vector<ProcessSample> processes_;
    QString chip_;
    std::vector<double> cpuUserHistory_, cpuSysHistory_, downHistory_, upHistory_;

    TextLabel* chipLabel_ = nullptr;
    TextLabel* load_ = nullptr;
    TextLabel* user_ = nullptr;
    TextLabel* sys_ = nullptr;
    Sparkline* cpuChart_ = nullptr;
    TextLabel* memoryUsed_ = nullptr;
    TextLabel* memoryOf_ = nullptr;
    MemoryBar* memoryBar_ = nullptr;
    std::array<TextLabel*, 4> legend_ {};
    QWidget* legendGrid_ = nullptr;
    TextLabel* down_ = nullptr;
    TextLabel* up_ = nullptr;
    Sparkline* netChart_ = nullptr;
    TextLabel* batteryPercent_ = nullptr;
    QWidget* batteryDetails_ = nullptr;
    TextLabel* timeText_ = nullptr;
    CapsuleBar* levelBar_ = nullptr;
    TextLabel* cycles_ = nullptr;
    TextLabel* health_ = nullptr;
    TextLabel* source_ = nullptr;
    struct Row {
        FilledShape* row = nullptr;
        TextLabel* rank = nullptr;
        TextLabel* name = nullptr;
        TextLabel* cpu = nullptr;
        TextLabel* memory = nullptr;
    };
    std::vector<Row> rows_;
};

}  // namespace kestrova
