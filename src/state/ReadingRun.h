#pragma once

#include "platform/StopToken.h"
#include "state/ReadingControl.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrova {

// One kind of run that reads the user's files (a scan, a tool's search, a preview, a folder
// listing). Such reads may wait in the kernel for ever (a mount whose server stopped serving
// data), so each run has a thread of its own, never a pool's, and nobody waits for it: a stopped
// or replaced run that still waits is left behind and its posts and result are dropped.
//
// A run is keyed by what it can wait on: the mount the path it is given lives on, told from the
// mount table on the run's own thread. While a run of this kind left behind on that mount still
// reads, a new run starts no further thread beside it: it waits, and starts once that one ends or
// says it reads no more, unless it is stopped first. So a mount that does not answer keeps one
// thread of each kind at most, and a run on another mount is held up by none. The run's stop is
// handed down to the engines that read, which stop within a read; and only when the run left
// behind has given no sign of life for kQuietBeforeWaiting is the run said to wait
// (isWaiting(), waitingChanged()), with the text the owner gave for its screen.
//
// Start and stop on the GUI thread; the object belongs to that thread. Its end stops the run and
// waits for nothing.
class ReadingRun : public QObject {
    Q_OBJECT

public:
    // How long a run left behind may go without a sign of life before the run waiting for it
    // says so: a stopped run on a disk that answers ends well within it.
    static constexpr std::chrono::milliseconds kQuietBeforeWaiting {3000};

    // `waitingText` is what the owner's screen shows while a run waits on one left behind.
    explicit ReadingRun(QString waitingText = {}, QObject* parent = nullptr);
    // Stops the running run; waits for nothing.
    ~ReadingRun() override;
    ReadingRun(const ReadingRun&) = delete;
    ReadingRun& operator=(const ReadingRun&) = delete;

    // Stops the running run, if any, and starts `work` reading `path` (absolute); `finish` gets
    // its result on the GUI thread unless the run was stopped or replaced by then. A background
    // run (negative priority) runs at a lower CPU and I/O priority, on half the processors
    // (ReadingControl::threads()), and hands its freed heap back to the system.
    template <typename Result>
    void start(std::string path, std::function<Result(const ReadingControl&)> work, std::function<void(Result)> finish,
               int priority = 0) {
        Body body = [work = std::move(work), finish = std::move(finish)](const ReadingControl& control) -> std::function<void()> {
            auto result = std::make_shared<Result>(work(control));
            return [finish, result] { finish(std::move(*result)); };
        };
        startBody(std::move(path), std::move(body), priority < 0);
    }

    // Stops the running run: its work is asked to stop, and its posts and result are dropped.
    void stop();
    // Whether a run was started and neither stopped nor finished.
    bool isRunning() const { return running_ != 0; }
    // Whether the running run waits on one left behind that has given no sign of life for
    // kQuietBeforeWaiting.
    bool isWaiting() const { return waiting_; }
    // What the owner's screen shows while the run waits.
    const QString& waitingText() const { return waitingText_; }

    // The threads of reading runs, of every kind, that have not ended.
    static int threadsGoing() { return threadsGoing_.load(); }

signals:
    // isWaiting() changed.
    void waitingChanged();

private:
    using Body = std::function<std::function<void()>(const ReadingControl&)>;
    struct Job;
    struct Shared;

    void startBody(std::string path, Body body, bool background);
    static void launch(const std::shared_ptr<Shared>& shared, std::shared_ptr<Job> job);
    static void runJob(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Job>& job);
    static void startParked(const std::shared_ptr<Shared>& shared);
    static std::string keyOf(const std::string& path);
    // On the GUI thread, as the run's thread tells them.
    void parked(uint64_t id);
    void unparked(uint64_t id);
    void delivered(uint64_t id);
    void checkQuiet();
    void setWaiting(bool waiting);

    QString waitingText_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<StopToken> stop_;  // the running run's
    uint64_t running_ = 0;             // its identity; 0 when none runs
    bool waiting_ = false;
    QTimer quietCheck_;
    static inline std::atomic<int> threadsGoing_ {0};
};

}  // namespace kestrova
