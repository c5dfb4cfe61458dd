#pragma once

#include <string>

namespace kestrova::test {

// Moves the test process into a mount namespace of its own, with no propagation to or from the
// one it was started in, so that every mount a test makes (tmpfs, bind, proc, FUSE) goes away with
// the process, also when a timeout or a crash ends it. The test entry points call it first, while
// the process has a single thread: a thread started earlier would stay behind in the old
// namespace and see none of the test's mounts.
void enterPrivateMountNamespace();

// Empty when the process runs in a mount namespace of its own; otherwise why it does not (not
// allowed to make one), for the skip of a test that mounts something.
const std::string& privateMountsUnavailable();

// A mount a test makes, for the lifetime of the object (in the test's own mount namespace), and
// takes away again, also when the folder it is mounted on was moved meanwhile (a test whose code
// under test wrongly moved it then fails instead of leaving a mount in its temporary folder);
// mounted() is false, with why(), where the mount could not be made.
class ScopedMount {
public:
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

protected:
    // Mounts `source` at the folder `at` as mount(2) does with the other arguments.
    ScopedMount(const std::string& source, const std::string& at, const char* type, unsigned long flags,
                const char* options);

private:
    std::string at_;
    int held_ = -1;  // the mount's top, wherever it goes
    bool mounted_ = false;
    std::string why_;
};

// Bind-mounts the folder (or file) `from` at `at`.
class ScopedBindMount : public ScopedMount {
public:
    ScopedBindMount(const std::string& from, const std::string& at);
};

// Mounts a small tmpfs at the folder `at`: another disk, as far as a move is concerned.
class ScopedTmpfsMount : public ScopedMount {
public:
    explicit ScopedTmpfsMount(const std::string& at);
};

}  // namespace kestrova::test

// Skips the current test, with the reason, unless its mounts stay inside the test process.
#define KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS()                                                    \
    do {                                                                                         \
        if (const std::string& why = ::kestrova::test::privateMountsUnavailable(); !why.empty()) \
            GTEST_SKIP() << why;                                                                 \
    } while (false)
