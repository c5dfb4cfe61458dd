// The System monitor screen with fake samplers: its tick guard, the processor shares between
// samples, the histories, the cards' texts, and the pure geometry of its charts and memory bar.
#include "screens/organise/MemorySegments.h"
#include "screens/organise/MonitorView.h"
#include "screens/organise/Sparkline.h"
#include "screens/organise/SparklineGeometry.h"
#include "widgets/CapsuleBar.h"
#include "widgets/TextLabel.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace kestrova;

namespace {

QString text(const MonitorView& view, const char* name) {
    auto* l = view.findChild<TextLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

SystemMonitor::Sample withCpu(CPUSample cpu) {
    SystemMonitor::Sample s;
    s.cpu = cpu;
    return s;
}

// Takes one sample through the screen and waits for it to be shown.
void sampleOnce(MonitorView& view) {
    QSignalSpy applied(&view, &MonitorView::sampleApplied);
    view.refresh();
    ASSERT_TRUE(applied.wait(30000));
}

}  // namespace

TEST(SparklineGeometry, ScaleTopFollowsTheLargestPointAboveTheFloor)
{
    struct Case {
        std::vector<std::vector<double>> series;
        double top;
    } cases[] = {
        {{}, 25},
        {{{}, {}}, 25},
        {{{3, 25}, {10}}, 25},
        {{{3, 12}, {40, 1}}, 40},
        {{{-5, 0}}, 25},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(SparklineGeometry::scaleTop(c.series, 25), c.top);
}

TEST(SparklineGeometry, PathsAndTheBaselineStayInsideTheChart)
{
    const QSizeF size(120, 30);
    EXPECT_TRUE(SparklineGeometry::path({}, size, 25).isEmpty());
    EXPECT_TRUE(SparklineGeometry::path({12}, size, 25).isEmpty());

    // Two points: a straight line from the left edge at 0 to the right edge at the top.
    const QPainterPath two = SparklineGeometry::path({0, 25}, size, 25);
    ASSERT_EQ(two.elementCount(), 2);
    EXPECT_EQ(QPointF(two.elementAt(0)), QPointF(0, 29));
    EXPECT_EQ(QPointF(two.elementAt(1)), QPointF(120, 2));

    // Every point of a longer series lies within the chart, the zero line on its last row.
    const QPainterPath many = SparklineGeometry::path({0, 25, 3, 0, 25}, size, 25);
    EXPECT_EQ(QPointF(many.elementAt(0)), QPointF(0, 29));
    const QRectF bounds = many.boundingRect();
    EXPECT_GE(bounds.top(), 0);
    EXPECT_LE(bounds.bottom(), 30);
    EXPECT_DOUBLE_EQ(bounds.right(), 120);

    // The rule is the chart's last row, wholly inside it.
    EXPECT_EQ(SparklineGeometry::baseline(size), QRectF(0, 29, 120, 1));
}

TEST(MemorySegments, PartsAddUpToTheTotal)
{
    struct Case {
        const char* what;
        MemorySample memory;  // total, used, free, wired, compressed, cached
        MemorySegments parts;  // app, kernel, cached, free
    } cases[] = {
        {"a page cache", {1000, 600, 300, 100, 50, 100}, {500, 100, 100, 300}},
        {"the kernel's part beyond the used memory", {1000, 600, 300, 700, 0, 100}, {0, 600, 100, 300}},
        {"used beyond the total", {1000, 1200, 300, 100, 0, 100}, {900, 100, 0, 0}},
        {"free beyond what is left", {1000, 600, 500, 100, 0, 100}, {500, 100, 0, 400}},
        {"before the first sample", {}, {}},
    };
    for (const Case& c : cases) {
        const MemorySegments s = MemorySegments::from(c.memory);
        EXPECT_EQ(s.appBytes, c.parts.appBytes) << c.what;
        EXPECT_EQ(s.wiredBytes, c.parts.wiredBytes) << c.what;
        EXPECT_EQ(s.cachedBytes, c.parts.cachedBytes) << c.what;
        EXPECT_EQ(s.freeBytes, c.parts.freeBytes) << c.what;
    }

    // Read from the kernel's memory figures, the four parts are the whole memory, as free(1) reads it: used
    // is the total less what is available, the cache what is available beyond free memory.
    const MemorySample m = SystemMonitor::memorySample(SystemReader::parseMemoryInfo(
        "MemTotal: 16000000 kB\nMemFree: 1000000 kB\nMemAvailable: 9000000 kB\nBuffers: 300000 kB\n"
        "Cached: 8200000 kB\nUnevictable: 1000 kB\nKernelStack: 20000 kB\nPageTables: 60000 kB\n"
        "SUnreclaim: 119000 kB\n"));
    const MemorySegments s = MemorySegments::from(m);
    EXPECT_EQ(s.appBytes, (7000000ull - 200000ull) * 1024);
    EXPECT_EQ(s.wiredBytes, 200000ull * 1024);
    EXPECT_EQ(s.cachedBytes, 8000000ull * 1024);
    EXPECT_EQ(s.freeBytes, 1000000ull * 1024);
    EXPECT_EQ(s.appBytes + s.wiredBytes + s.cachedBytes + s.freeBytes, m.totalBytes);

    // The three gaps come off the width first: segments and gaps together fill the bar exactly.
    const auto w = MemorySegments {400, 200, 100, 300}.widths(206, 2);
    EXPECT_DOUBLE_EQ(w[0] + w[1] + w[2] + w[3] + 3 * 2, 206);
    EXPECT_DOUBLE_EQ(w[0], 80);
    EXPECT_EQ((MemorySegments {}.widths(206, 2)), (std::array<double, 4> {0, 0, 0, 0}));
    EXPECT_EQ((MemorySegments {1, 0, 0, 0}.widths(206, 2)), (std::array<double, 4> {200, 0, 0, 0}));
    EXPECT_EQ((MemorySegments {5, 5, 5, 5}.widths(4, 2)), (std::array<double, 4> {0, 0, 0, 0}));
}

TEST(MonitorView, ATickDuringASampleIsDroppedAndALateResultIsDropped)
{
    auto gate = std::make_shared<QSemaphore>();
    auto entered = std::make_shared<QSemaphore>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto sampler = [gate, entered, calls] {
        ++*calls;
        entered->release();
        gate->acquire();
        return withCpu({10, 10, 80, 100});
    };
    auto view = std::make_unique<MonitorView>(nullptr, sampler, [] { return std::string("Test CPU • 4 Cores"); });
    QSignalSpy applied(view.get(), &MonitorView::sampleApplied);

    // Shown: the summary is read and the first sample is asked for at once, before any tick.
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->chip().isEmpty(); }, 30000));
    EXPECT_EQ(view->chip(), "Test CPU • 4 Cores");
    EXPECT_EQ(text(*view, "chipSummary"), "Test CPU • 4 Cores");
    ASSERT_TRUE(entered->tryAcquire(1, 5000));
    EXPECT_TRUE(view->isSampling());
    EXPECT_TRUE(view->timer()->isActive());
    EXPECT_EQ(view->timer()->interval(), 1000);
    EXPECT_EQ(view->timer()->timerType(), Qt::PreciseTimer);
    view->timer()->stop();  // the ticks below are the test's own

    for (int i = 0; i < 3; ++i) view->refresh();  // ticks while the sample is in flight
    gate->release(10);
    ASSERT_TRUE(applied.wait(30000));
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(view->isSampling());
    EXPECT_EQ(view->cpuUserHistory(), std::vector<double> {10});

    // The next tick samples again; the screen goes away before the result arrives.
    view->refresh();
    ASSERT_TRUE(entered->tryAcquire(1, 5000));
    view.reset();
    gate->release(1);
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();  // delivers the late result to nobody
    EXPECT_EQ(calls->load(), 2);
}

TEST(MonitorView, ProcessorSharesAreOfTheTicksBetweenSamples)
{
    const CPUSample readings[] = {
        {200, 100, 700, 1000},    // first: against the all-zero reading
        {200, 100, 700, 1000},    // no new ticks
        {290, 100, 710, 1100},    // 90 user ticks of 100
        {290, 150, 710, 1150},    // 50 system ticks of 50
    };
    auto next = std::make_shared<std::atomic<int>>(0);
    MonitorView view(nullptr, [&readings, next] { return withCpu(readings[(*next)++]); });
    struct Expected {
        double user, sys, load;
    } expected[] = {{20, 10, 30}, {0, 0, 0}, {90, 0, 90}, {0, 100, 100}};
    for (const Expected& e : expected) {
        sampleOnce(view);
        EXPECT_DOUBLE_EQ(view.userPercent(), e.user);
        EXPECT_DOUBLE_EQ(view.sysPercent(), e.sys);
        EXPECT_DOUBLE_EQ(view.loadPercent(), e.load);
    }
    // The points are the shares themselves, without any jitter.
    EXPECT_EQ(view.cpuUserHistory(), (std::vector<double> {20, 0, 90, 0}));
    EXPECT_EQ(view.cpuSysHistory(), (std::vector<double> {10, 0, 0, 100}));
    EXPECT_EQ(text(view, "cpuLoad"), "100.0%");
    EXPECT_EQ(text(view, "cpuSys"), "100.0%");
}

TEST(MonitorView, HistoriesKeepTheLastThirtyPoints)
{
    auto n = std::make_shared<std::atomic<int>>(0);
    MonitorView view(nullptr, [n] {
        SystemMonitor::Sample s;
        s.network.rxBytesPerSec = ++*n;
        s.network.txBytesPerSec = -*n;
        return s;
    });
    for (int i = 0; i < 31; ++i) sampleOnce(view);
    ASSERT_EQ(view.downHistory().size(), 30u);
    ASSERT_EQ(view.upHistory().size(), 30u);
    ASSERT_EQ(view.cpuUserHistory().size(), 30u);
    ASSERT_EQ(view.cpuSysHistory().size(), 30u);
    EXPECT_EQ(view.downHistory().front(), 2);  // the first sample's point is gone
    EXPECT_EQ(view.downHistory().back(), 31);
    EXPECT_EQ(view.findChild<Sparkline*>("networkChart")->series().front(), view.downHistory());

    std::vector<double> values;
    for (int i = 0; i < 3; ++i) MonitorView::push(values, i, 2);
    EXPECT_EQ(values, (std::vector<double> {1, 2}));
}

TEST(MonitorView, CardsBeforeTheFirstSampleAndAfterOne)
{
    SystemMonitor::Sample sample;
    sample.memory = {16ull << 30, 6ull << 30, 2ull << 30, 1ull << 30, 0, 8ull << 30};
    sample.network = {2048, 3145728};
    sample.battery.percent = 55;  // reported by a supply that is not present
    sample.battery.cycleCount = 1;
    sample.battery.healthPercent = 87.6;
    for (int i = 0; i < 14; ++i) {
        ProcessSample p;
        p.pid = 100 + i;
        p.name = i == 0 ? "l\nf" : "proc " + std::to_string(i);
        p.cpuPercent = 50 - i;
        p.rssBytes = 1536;
        sample.processes.push_back(p);
    }
    MonitorView view(nullptr, [sample] { return sample; });
    view.resize(1100, 700);

    struct Shown {
        const char* name;
        const char* before;
        const char* after;
    } shown[] = {
        {"cpuLoad", "0.0%", "0.0%"},
        {"cpuUser", "0.0%", "0.0%"},
        {"memoryUsed", "0 B", "6.0 GB"},
        {"memoryOf", "of 0 GB (0%)", "of 16 GB (38%)"},
        {"downloadRate", "0 B/s", "2 KB/s"},
        {"uploadRate", "0 B/s", "3.0 MB/s"},
        {"batteryPercent", "No battery", "No battery"},
    };
    auto visibleRows = [&] {
        int n = 0;
        for (auto* row : view.findChildren<QWidget*>("processRow")) n += row->isVisibleTo(&view) ? 1 : 0;
        return n;
    };
    for (const Shown& s : shown) EXPECT_EQ(text(view, s.name), s.before) << s.name;
    EXPECT_EQ(visibleRows(), 0);
    // Without a battery there is nothing to show about one.
    auto* details = view.findChild<QWidget*>("batteryDetails");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isVisibleTo(&view));

    sampleOnce(view);
    for (const Shown& s : shown) EXPECT_EQ(text(view, s.name), s.after) << s.name;
    EXPECT_EQ(visibleRows(), 12);
    EXPECT_FALSE(details->isVisibleTo(&view));
    // The legend reads like free(1): the four parts add up to the 16 GB.
    const char* legend[] = {"App", "Kernel", "Cached", "Free"};
    std::vector<QString> legendTexts;
    for (auto* l : view.findChildren<TextLabel*>()) legendTexts.push_back(l->text());
    for (const char* name : legend) EXPECT_NE(std::find(legendTexts.begin(), legendTexts.end(), name), legendTexts.end()) << name;
    EXPECT_EQ(std::find(legendTexts.begin(), legendTexts.end(), "Wired"), legendTexts.end());
    const auto names = view.findChildren<TextLabel*>("processName");
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names[0]->text(), QStringLiteral("l\u21B5f"));  // on one line, the break shown
    EXPECT_EQ(names[11]->text(), "proc 11");

    sample.battery.onAC = false;
    sample.battery.isPresent = true;
    sample.battery.timeToEmptyMinutes = 125;
    MonitorView onBattery(nullptr, [sample] { return sample; });
    sampleOnce(onBattery);
    EXPECT_EQ(text(onBattery, "batteryPercent"), "55%");
    EXPECT_TRUE(onBattery.findChild<QWidget*>("batteryDetails")->isVisibleTo(&onBattery));
    EXPECT_EQ(text(onBattery, "batteryTime"), "2:05 remaining");
    EXPECT_EQ(text(onBattery, "batteryCycles"), "1");
    EXPECT_EQ(text(onBattery, "batteryHealth"), "88%");
    EXPECT_EQ(text(onBattery, "powerSource"), "Battery");
    EXPECT_DOUBLE_EQ(onBattery.findChild<CapsuleBar*>("batteryLevel")->fraction(), 0.55);
}

TEST(MonitorView, EveryTextFitsAtTheNarrowestScreen)
{
    // The screen beside the sidebar of the smallest window: each text is shown whole, elided
    // with a mark or wrapped, never cut off at the edge of its box.
    SystemMonitor::Sample sample;
    sample.memory = {24ull << 30, 3'300'000'000ull, 304'200'000ull, 16'900'000'000ull, 0, 3'400'000'000ull};
    for (const bool present : {false, true}) {
        sample.battery.isPresent = present;
        sample.battery.percent = 100;
        MonitorView view(nullptr, [sample] { return sample; });
        view.resize(750, 620);
        view.show();
        sampleOnce(view);
        ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.chip().isEmpty(); }, 30000));
        QCoreApplication::processEvents();
        for (TextLabel* label : view.findChildren<TextLabel*>()) {
            if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << label->text().toStdString() << " (" << label->objectName().toStdString() << ")";
        }
    }
}
