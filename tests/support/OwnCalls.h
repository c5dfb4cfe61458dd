#pragma once

#include <utility>

namespace kestrova::test {

// What a test does itself on the window's thread while an object of this class lives there —
// making its fixture files, driving directly an engine that the application runs on a worker —
// is the test's own: the window-thread guard lets those file-system calls through. The test
// support marks its own file work (temporary folders, the private HOME) with it.
class OwnCalls {
public:
    OwnCalls() { ++depth(); }
    ~OwnCalls() { --depth(); }
    OwnCalls(const OwnCalls&) = delete;
    OwnCalls& operator=(const OwnCalls&) = delete;

    // Whether the calling thread is within one.
    static bool active() { return depth() > 0; }

private:
    static int& depth() {
        static thread_local int nested = 0;
        return nested;
    }
};

// Runs `work` as the test's own (see OwnCalls) and gives back what it returns: for a call of the
// window's code that a test makes only to look at a result, such as a function that reads on the
// caller's thread and that the application calls on a worker.
template <typename Work>
decltype(auto) asOwn(Work&& work) {
    const OwnCalls own;
    return std::forward<Work>(work)();
}

}  // namespace kestrova::test
