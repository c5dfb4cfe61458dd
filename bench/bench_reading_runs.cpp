// Figures of the runs that read the user's files, each taken in this process (an offscreen
// window, as the app runs them) inside a mount namespace of its own, where mounts that never
// answer are made (FUSE; needs root, says why not otherwise). Every wait is bounded: one that is
// not over within the bound is printed as such.
//   - preview: beside a mount point that never answers in a home, the time from Space on it (its
//     node of a scan; then its path, as a search hit asks) to the preview of a text file beside it;
//   - preview: the time to a JPEG's preview after the preview of a 48 MP HEIC in the same folder
//     was dropped while it decoded, beside the JPEG alone and the HEIC's own time;
//   - tags: on a scan of 1,000,000 files, a "File content contains" rule run and stopped after
//     half a second, and run again: the time from the second run to its result, beside one run
//     alone, and whether a banner said the second waits;
//   - scans of 20 folders of one mount that never answers, each cancelled: the threads left
//     waiting on that mount;
//   - folder chooser: the time to the rows of a folder holding a link into a mount that never
//     answers, and of a folder of 100,000 subfolders.
// The on-disk fixtures (the pictures, 1,000,000 files, 100,000 folders) are made once under the
// folder and reused while their marker exists.
//
//   bench_reading_runs [--dir PATH] [--runs N] [--only preview|tags|scans|chooser]

#include "FixtureFiles.h"
#include "RoundFigures.h"
#include "core/scan/DiskScanner.h"
#include "state/AppState.h"
#include "support/MountNamespace.h"
#include "support/Nodes.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "widgets/FolderChooser.h"
#include "widgets/QuickLookPreview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <libheif/heif.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBoundMs = 15000;

// A tag run over 1,000,000 files takes seconds, more on a busy machine.
constexpr int kTagBoundMs = 180000;

// Seconds until `done`, the event loop running; negative when it was not within the bound.
double timeUntil(const std::function<bool()>& done, int boundMs = kBoundMs) {
    const auto start = Clock::now();
    return QTest::qWaitFor(done, boundMs) ? secondsSince(start) : -1;
}

std::string shown(double seconds) {
    char text[64];
    if (seconds < 0) std::snprintf(text, sizeof text, "not within its bound");
    else std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
    return text;
}

void report(const char* what, std::vector<double> times) {
    const bool never = std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
    std::printf("  %-70s %s\n", what, never ? shown(-1).c_str() : shown(median(times)).c_str());
}

// A picture of smooth gradients and noise, as a photo compresses, encoded with libheif's HEVC
// encoder; false when there is none here.
bool writeHeic(const std::string& path, int width, int height) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &image).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 80);
        const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int c = 0; c < 3 && ok; ++c) {
            const int w = c ? (width + 1) / 2 : width, h = c ? (height + 1) / 2 : height;
            ok = heif_image_add_plane(image, channels[c], w, h, 8).code == heif_error_Ok;
            int stride = 0;
            uint8_t* plane = ok ? heif_image_get_plane(image, channels[c], &stride) : nullptr;
            for (int y = 0; plane && y < h; ++y)
                for (int x = 0; x < w; ++x) plane[y * stride + x] = uint8_t((x / 7 + y / 5 + ((x * 31 + y * 17) & 15)) ^ (c * 64));
        }
        ok = ok && heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

void previews(const std::string& base, int runs) {
    QuickLookPreview& preview = QuickLookPreview::shared();
    int shownCount = 0;
    QObject::connect(&preview, &QuickLookPreview::contentShown, [&] { ++shownCount; });

    std::printf("preview beside a mount point that never answers, in the home:\n");
    {
        test::TempDir home;
        home.writeFile("note.txt", "hello\n");
        test::SilentFuseMount nas(home.makeDir("nas"));
        if (!nas.available()) {
            std::printf("  skipped: %s\n", nas.reason().c_str());
            return;
        }
        const std::shared_ptr<ScanTree> tree = DiskScanner(0).scan(home.path());
        const FileNode* mountPoint = test::child(tree->root(), "nas");
        const FileNode* note = test::child(tree->root(), "note.txt");
        std::vector<double> byNode, byPath, alone;
        for (int r = 0; r < runs; ++r) {
            int before = shownCount;
            const auto start = Clock::now();
            preview.show(*note);
            alone.push_back(QTest::qWaitFor([&] { return shownCount > before; }, kBoundMs) ? secondsSince(start) : -1);
            preview.show(*mountPoint);
            QTest::qWait(50);
            before = shownCount;
            const auto afterNode = Clock::now();
            preview.show(*note);
            byNode.push_back(QTest::qWaitFor([&] { return shownCount > before; }, kBoundMs) ? secondsSince(afterNode) : -1);
            preview.show(nas.path());
            QTest::qWait(50);
            before = shownCount;
            const auto afterPath = Clock::now();
            preview.show(*note);
            byPath.push_back(QTest::qWaitFor([&] { return shownCount > before; }, kBoundMs) ? secondsSince(afterPath) : -1);
        }
        report("the file alone", alone);
        report("the file, after Space on the mount point", byNode);
        report("the file, after the mount point's path was asked for (a search hit)", byPath);
        preview.close();
        nas.abort();
    }

    std::printf("preview after a dropped 48 MP HEIC decode in the same folder:\n");
    const std::string folder = base + "/pictures";
    const std::string heic = folder + "/photo-48mp.heic", jpeg = folder + "/photo.jpg";
    const bool made = makeOnce(folder, "the pictures (encoding the HEIC takes minutes)", [&] {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x / 16, y / 12, (x * y) & 255));
        return picture.save(QString::fromStdString(jpeg), "JPEG", 90) && writeHeic(heic, 8000, 6000);
    });
    if (!made) {
        std::printf("  skipped: the pictures could not be made here\n");
        return;
    }
    std::vector<double> heicAlone, jpegAlone, jpegAfter;
    for (int r = 0; r < runs; ++r) {
        int before = shownCount;
        auto start = Clock::now();
        preview.show(heic);
        heicAlone.push_back(QTest::qWaitFor([&] { return shownCount > before; }, 60000) ? secondsSince(start) : -1);
        before = shownCount;
        start = Clock::now();
        preview.show(jpeg);
        jpegAlone.push_back(QTest::qWaitFor([&] { return shownCount > before; }, kBoundMs) ? secondsSince(start) : -1);
        preview.show(heic);
        QTest::qWait(1000);  // well into the decoding
        before = shownCount;
        start = Clock::now();
        preview.show(jpeg);
        jpegAfter.push_back(QTest::qWaitFor([&] { return shownCount > before; }, kBoundMs) ? secondsSince(start) : -1);
        QTest::qWait(8000);  // the dropped decode's end, before the next round
    }
    report("the HEIC alone", heicAlone);
    report("the JPEG alone", jpegAlone);
    report("the JPEG, after the HEIC's preview was dropped 1 s into its decoding", jpegAfter);
    preview.close();
}

void tags(const std::string& base, int runs) {
    std::printf("tags: a content rule over 1,000,000 files, stopped after 0.5 s and run again:\n");
    const std::string files = base + "/million";
    makeOnce(files, "1,000,000 files", [&] {
        const std::string line = "some text of a file that does not hold the word looked for\n";
        for (int d = 0; d < 1000; ++d) {
            const std::string folder = files + "/d" + std::to_string(d);
            std::filesystem::create_directories(folder);
            for (int f = 0; f < 1000; ++f) writeFile(folder + "/f" + std::to_string(f) + ".txt", line);
        }
        return true;
    });
    test::ScopedHome home;
    AppState state;
    state.startScan(files);
    if (timeUntil([&] { return !state.isScanning(); }, kTagBoundMs) < 0 || !state.hasScan()) {
        std::printf("  skipped: the scan did not end\n");
        return;
    }
    TagsState& tagsState = state.tags();
    tagsState.addTagRule(TagRule{.name = "Secret", .tagName = "secret",
                                 .conditions = {TagCondition::make(TagConditionType::contentContains, "password")}});
    bool banner = false;
    QObject::connect(&state, &AppState::flashMessageChanged, [&] {
        banner = banner || state.flashMessage().value_or(QString()).contains(QStringLiteral("still waits"));
    });
    const auto ran = [&] { return timeUntil([&] { return !tagsState.isTagScanRunning(); }, kTagBoundMs); };
    std::vector<double> alone, second;
    for (int r = 0; r < runs; ++r) {
        tagsState.runTagScan();
        alone.push_back(ran());
        tagsState.runTagScan();
        QTest::qWait(500);
        tagsState.stopTagScan();
        tagsState.runTagScan();
        second.push_back(ran());
        // Whatever the stopped run still does ends before the next round.
        QTest::qWait(2000);
    }
    report("one run alone", alone);
    report("the second run, to its result", second);
    std::printf("  %-70s %s\n", "a banner said the second run waits", banner ? "yes" : "no");
}

void scans() {
    std::printf("scans of 20 folders of one mount that never answers, each cancelled:\n");
    test::TempDir dir;
    test::SilentFuseMount dead(dir.makeDir("share"));
    if (!dead.available()) {
        std::printf("  skipped: %s\n", dead.reason().c_str());
        return;
    }
    test::ScopedHome home;
    const int before = test::threadsWaitingOnFuse();
    {
        AppState state;
        for (int folder = 0; folder < 20; ++folder) {
            state.startScan(dead.path() + "/folder" + std::to_string(folder));
            QTest::qWait(100);
            state.cancelScan();
        }
        QTest::qWait(1000);
        std::printf("  %-70s %d\n", "threads left waiting on the mount", test::threadsWaitingOnFuse() - before);
    }
    dead.abort();
}

void chooser(const std::string& base, int runs) {
    std::printf("folder chooser:\n");
    const std::string wide = base + "/wide";
    makeOnce(wide, "100,000 folders", [&] {
        for (int i = 0; i < 100000; ++i) ::mkdir((wide + "/folder" + std::to_string(i)).c_str(), 0755);
        return true;
    });
    test::TempDir dir;
    test::SilentFuseMount nas(dir.makeDir("nas"));
    if (!nas.available()) {
        std::printf("  skipped: %s\n", nas.reason().c_str());
        return;
    }
    const std::string home = dir.makeDir("home");
    for (const char* name : {"Documents", "Downloads", "Music", "Pictures"}) dir.makeDir(std::string("home/") + name);
    std::filesystem::create_directory_symlink(nas.path(), home + "/nas");
    FolderChooser dialog("/");
    dialog.show();
    const auto rows = [&] { return dialog.findChild<QAbstractItemView*>("folderList")->model()->rowCount(); };
    std::vector<double> linked, many;
    for (int r = 0; r < runs; ++r) {
        dialog.openFolder("/");
        timeUntil([&] { return !dialog.isReading(); });
        auto start = Clock::now();
        dialog.openFolder(home);
        linked.push_back(QTest::qWaitFor([&] { return !dialog.isReading() && rows() >= 4; }, kBoundMs) ? secondsSince(start) : -1);
        dialog.openFolder("/");
        timeUntil([&] { return !dialog.isReading(); });
        start = Clock::now();
        dialog.openFolder(wide);
        many.push_back(QTest::qWaitFor([&] { return !dialog.isReading() && rows() == 100000; }, kBoundMs) ? secondsSince(start) : -1);
    }
    report("a folder holding a link into the mount, to its rows", linked);
    report("a folder of 100,000 subfolders, to its rows", many);
    nas.abort();
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = "/tmp/kestrova-bench-runs", only;
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0) base = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0) only = argv[++i];
    }
    test::enterPrivateMountNamespace();
    if (const std::string& why = test::privateMountsUnavailable(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform's notes on what it cannot do would bury the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    std::filesystem::create_directories(base);
    std::printf("load average %s, %u cores\n", loadAverage().c_str(), std::thread::hardware_concurrency());
    if (only.empty() || only == "preview") previews(base, runs);
    if (only.empty() || only == "tags") tags(base, runs);
    if (only.empty() || only == "scans") scans();
    if (only.empty() || only == "chooser") chooser(base, runs);
    std::printf("load average %s\n", loadAverage().c_str());
    return 0;
}
