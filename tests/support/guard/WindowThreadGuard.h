#pragma once

#include <string>
#include <vector>

namespace kestrova::test {

// While an object of this class lives, every file-system call the window's (main) thread makes
// is recorded with its stack — not only those made for the window, which every test of the
// watched programs records anyway (EveryTestWatched) — unless Qt makes it for its own needs
// (plugins, fonts, the icon and style themes, the MIME database), the state makes it as it starts,
// or the test marks it as its own (OwnCalls); the object fails the running test when it goes,
// naming each call. The calls are caught where the test program replaces the C library's
// functions with recording ones (not in the sanitizer build, whose runtime replaces them itself).
class WindowThreadGuard {
public:
    WindowThreadGuard();
    ~WindowThreadGuard();
    WindowThreadGuard(const WindowThreadGuard&) = delete;
    WindowThreadGuard& operator=(const WindowThreadGuard&) = delete;

    // The calls caught so far, each with its stack; taken, so that the destructor does not
    // report them again.
    std::vector<std::string> take();

    // Whether the calls are caught in this build at all.
    static bool catches();
};

}  // namespace kestrova::test
