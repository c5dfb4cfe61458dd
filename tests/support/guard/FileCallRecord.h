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

    // Watching events: the calls the main thread makes while Qt delivers an event (input, a
    // timer, a queued result, showing or painting a widget) are recorded; what the test's own
    // code does outside the event loop (making fixture files, building the widgets) is not.
    void watchEvents(bool on) { watchingEvents_.store(on); }
    bool watchingEvents() const { return watchingEvents_.load(std::memory_order_relaxed); }

    // Records the call when it is made on the main thread while armed (or within an event while
    // watching events), and not by Qt for its own needs. Called by the replacements, on any thread.
    void note(const char* call, const char* path);
    std::vector<std::string> take();

    // Set by the replacements when they are linked in.
    void setInterposed() { interposed_ = true; }
    bool interposed() const { return interposed_; }

private:
    std::atomic<int> armed_ {0};
    std::atomic<bool> watchingEvents_ {false};
    std::atomic<bool> interposed_ {false};
    std::mutex lock_;
    std::vector<std::string> calls_;
};

FileCallRecord& fileCallRecord();

}  // namespace kestrova::test
