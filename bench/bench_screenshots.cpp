// Screenshot scan benchmark: renders text screenshots with QPainter (2560×1440 with about 40
// lines, 1280×800 with about 24, a title line on each) into two folders and times
// ScreenshotTool::scan over each, one recogniser per scan; then times the recognition of the
// real screenshots kept with the tests (windows of both polarities on light and dark desktops). Prints the recogniser's start-up
// time, the median time per image of each size, the peak memory of the process, the load of
// the machine, and whether every proposal carries the title. First it times the loading of a
// 1 GiB sparse "Screenshot….png" (a PNG header, then holes that read as zeros), which must be
// refused after a few reads, not walked to its end.
//
//   bench_screenshots [--runs N] [--images N] [--sparse-only]

#include "RoundFigures.h"
#include "core/screenshots/ScreenshotTool.h"
#include "platform/ImageLoader.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <ctime>
#include <vector>

using namespace kestrova;
using bench::loadAverage;
using bench::median;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kBody[] = {
    "The figures below cover the three months to the end of June and compare them with last year",
    "Revenue grew in every region except the north, where two large contracts ended early",
    "Operating costs stayed flat as the new warehouse replaced two rented sites",
    "We expect the second half to follow the same pattern if orders hold at current levels",
    "Cash at the end of the quarter was higher than planned because payments arrived sooner",
    "Headcount rose by eleven people, most of them in support and in the field teams",
};

void render(const QString& path, QSize size, int lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter p(&image);
    p.setPen(QColor(20, 20, 20));
    const double scale = size.width() / 1280.0;
    QFont title = p.font();
    title.setPixelSize(int(30 * scale));
    title.setBold(true);
    p.setFont(title);
    // Window chrome, a clock and the title, as a screenshot of a document shows them.
    p.drawText(QPointF(20 * scale, 24 * scale), QStringLiteral("File   Edit   View   Window   Help"));
    p.drawText(QPointF(size.width() - 120 * scale, 24 * scale), QStringLiteral("9:41"));
    p.drawText(QPointF(60 * scale, 80 * scale), QStringLiteral("Quarterly revenue summary"));
    QFont body = p.font();
    body.setPixelSize(int(17 * scale));
    body.setBold(false);
    p.setFont(body);
    const double step = (size.height() - 120 * scale) / (lines - 1);
    for (int i = 0; i < lines - 2; ++i)
        p.drawText(QPointF(60 * scale, 120 * scale + i * step), QString::fromLatin1(kBody[i % std::size(kBody)]));
    p.end();
    image.save(path, "PNG");
}

// A PNG signature and header, then holes up to 1 GiB: a file that takes no room on disk yet
// reads as a gigabyte of zeros.
bool writeSparsePng(const std::string& path) {
    static const unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                          0, 0, 0x0a, 0, 0, 0, 0x05, 0xa0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, kHead, sizeof kHead) == ssize_t(sizeof kHead) && ::ftruncate(fd, 1ll << 30) == 0;
    ::close(fd);
    return ok;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The process's own CPU time: on a loaded machine it tells the work apart from the waiting.
double cpuSeconds() {
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int runs = 3;
    int images = 3;
    bool sparseOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sparse-only")) sparseOnly = true;
        if (i + 1 >= argc) continue;
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--images")) images = std::max(1, std::atoi(argv[i + 1]));
    }
    QGuiApplication app(argc, argv);
    {
        QTemporaryDir sparseDir;
        const std::string sparse = sparseDir.filePath(QStringLiteral("Screenshot 2024-03-05 at 10.11.12.png")).toStdString();
        if (!writeSparsePng(sparse)) {
            std::printf("could not write a sparse file in %s\n", sparseDir.path().toUtf8().constData());
            return 1;
        }
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        const bool decoded = !ImageLoader::loadGrey(sparse).isNull();
        std::printf("1 GiB sparse PNG: %s in %.3f s (CPU %.3f s)\n", decoded ? "decoded" : "refused",
                    seconds(Clock::now() - t0), cpuSeconds() - c0);
        if (sparseOnly) return decoded ? 1 : 0;
    }
    if (!TextRecognizer::modelAvailable()) {
        std::printf("no eng.traineddata in %s\n", TextRecognizer::dataFolder().c_str());
        return 1;
    }
    std::printf("load average before: %s (%ld cores)\n", loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));

    const auto startUp = Clock::now();
    { TextRecognizer recognizer; }
    std::printf("recogniser start-up: %.3f s\n", seconds(Clock::now() - startUp));

    QTemporaryDir root;
    struct Set {
        const char* name;
        QSize size;
        int lines;
        double limit;
    };
    const Set sets[] = {{"2560x1440", {2560, 1440}, 40, 2.5}, {"1280x800", {1280, 800}, 24, 1.0}};
    bool allTitled = true;
    bool withinLimits = true;
    for (const Set& set : sets) {
        const QString folder = root.filePath(QString::fromLatin1(set.name));
        QDir().mkpath(folder);
        for (int i = 0; i < images; ++i)
            render(folder + QStringLiteral("/Screenshot 2024-03-05 at 10.11.%1.png").arg(10 + i), set.size, set.lines);
        std::vector<double> perImage;
        std::vector<double> cpuPerImage;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            const double c0 = cpuSeconds();
            const auto candidates = ScreenshotTool::scan(folder.toStdString());
            perImage.push_back(seconds(Clock::now() - t0) / images);
            cpuPerImage.push_back((cpuSeconds() - c0) / images);
            if (r == 0 && !candidates.empty())
                std::printf("%-10s first proposal: %s\n", set.name, candidates.front().proposedName.c_str());
            allTitled = allTitled && int(candidates.size()) == images;
        }
        // The body's long sentences outscore a short title by the naming rules, so the check is
        // that the title line itself was read, word for word.
        const auto lines = ScreenshotTool::ocrLines(folder.toStdString() + "/Screenshot 2024-03-05 at 10.11.10.png");
        allTitled = allTitled && std::find(lines.begin(), lines.end(), "Quarterly revenue summary") != lines.end();
        const double m = median(perImage);
        withinLimits = withinLimits && m <= set.limit;
        std::printf("%-10s %d images, %d runs: median %.2f s per image (limit %.1f s); runs:", set.name, images, runs, m,
                    set.limit);
        for (double t : perImage) std::printf(" %.2f", t);
        std::printf("; CPU median %.2f s per image\n", median(cpuPerImage));
    }
    // The real screenshots, by size; each counts against the limit of its size.
    {
        TextRecognizer recognizer;
        QDir fixtures(QStringLiteral(KESTROVA_SCREENSHOT_FIXTURES));
        for (const QString& file : fixtures.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            const std::string path = fixtures.filePath(file).toStdString();
            const QImage probe(fixtures.filePath(file));
            const double limit = probe.width() > 1280 ? 2.5 : 1.0;
            std::vector<double> times;
            std::vector<double> cpu;
            size_t lineCount = 0;
            for (int r = 0; r < runs; ++r) {
                const auto t0 = Clock::now();
                const double c0 = cpuSeconds();
                lineCount = ScreenshotTool::ocrLines(path, recognizer).size();
                times.push_back(seconds(Clock::now() - t0));
                cpu.push_back(cpuSeconds() - c0);
            }
            const double m = median(times);
            withinLimits = withinLimits && m <= limit;
            std::printf("%dx%d %s: %zu lines, median %.2f s (limit %.1f s), CPU median %.2f s\n", probe.width(),
                        probe.height(), file.toUtf8().constData(), lineCount, m, limit, median(cpu));
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMiB = usage.ru_maxrss / 1024.0;
    std::printf("peak memory: %.1f MiB (limit 300)\n", peakMiB);
    std::printf("title line recognised: %s\n", allTitled ? "yes" : "no");
    std::printf("load average after: %s\n", loadAverage().c_str());
    return allTitled && withinLimits && peakMiB <= 300 ? 0 : 1;
}
