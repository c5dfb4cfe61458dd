#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::test {

// What the recording replacements of the C library's file functions share with the guard.
class FileCallRecord {
public:
    // Armed: every call of the main thread is recorded (a guard object around a user action).
    void arm() { armed_.fetch_add(1); }
    void disarm() { armed_.fetch_sub(1); }
    bool armed() const { return armed_.load(std::memory_order_relaxed) > 0; }

    // Watching the window: the calls the main thread makes for the window are recorded — while
    // Qt delivers an event (input, a timer, a queued result, showing or painting a widget), or
    // with a function of the window's own classes on the stack (the state, the views, widgets,
    // screens, search and shell: their members and the lambdas they define, called directly by
    // a test or through a signal such as a button's click()). What the test's own code does with
    // none of those (making fixture files, checking the disk, driving an engine) is not.
    void watchWindow(bool on) { watchingWindow_.store(on); }
    bool watchingWindow() const { return watchingWindow_.load(std::memory_order_relaxed); }

    // Records the call when it is made on the main thread while armed (or for the window while
    // watching it), outside the test's own calls (OwnCalls), and not by Qt for its own needs nor
    // by a caller let through (the state's start). Called by the replacements, on any thread.
    void note(const char* call, const char* path);
    std::vector<std::string> take();

    // Set by the replacements when they are linked in.
    void setInterposed() { interposed_ = true; }
    bool interposed() const { return interposed_; }

private:
    std::atomic<int> armed_ {0};
    std::atomic<bool> watchingWindow_ {false};
    std::atomic<bool> interposed_ {false};
    std::mutex lock_;
    std::vector<std::string> calls_;
};

FileCallRecord& fileCallRecord();

}  // namespace kestrova::test
