#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace kestrova {

// What a run that reads the user's files hands down to the engines that read: its owner asks it
// to stop, and the work asks whether it was asked, between its steps and between the pieces of a
// read, so that it stops within a file. Each time the work asks also counts as a sign of life, so
// that the owner can tell work that goes on from work waiting in the kernel on a file that does
// not answer. The work also says when it reads no more of the user's files (what is left of it
// works on what it holds): from then on it waits on no mount. Shared between the owner and the
// work through a std::shared_ptr; safe from any thread.
class StopToken {
public:
    using Clock = std::chrono::steady_clock;

    // Not stopped, reading, alive as of now.
    StopToken();
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // Asks the work to stop.
    void stop();
    // Whether the work was asked to stop; the asking counts as a sign of life.
    bool stopped() const;
    // A sign of life without the question.
    void progressed() const;
    // When the work last asked or gave a sign of life.
    Clock::time_point lastProgress() const;

    // Said by the work once it reads no more of the user's files; calls the hook, once.
    void readingDone();
    // Whether the work may still read the user's files.
    bool reading() const;
    // What readingDone() calls, on the work's thread: set by the run that owns the token before
    // its work starts.
    void onReadingDone(std::function<void()> hook);

    // The question as a function, for engines that take one.
    static std::function<bool()> test(const StopToken* token);

private:
    std::atomic<bool> stopped_ {false};
    std::atomic<bool> reading_ {true};
    mutable std::atomic<Clock::rep> lastProgress_;
    std::mutex hookLock_;
    std::function<void()> hook_;
};

}  // namespace kestrova
