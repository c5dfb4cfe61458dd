/*
 * Implements AccessGate on fanotify permission events. The constructor opens a fanotify group,
 * marks the path and starts serve() on its own thread. That thread reads events and answers each
 * one after consulting held_ and released_, which it shares under mutex_ with waitUntilHeld() and
 * release(). The destructor releases, signals an eventfd to end serve(), joins the thread and
 * closes both descriptors.
 */
#include "support/AccessGate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace kestrova::test {

AccessGate::AccessGate(const std::string& path, Access access, Answer answer) : answer_(answer) {
    // FAN_CLASS_CONTENT is a class that may receive permission events; failing here leaves fd_ at
    // -1, so available() is false and the destructor does nothing.
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        reason_ = std::string("fanotify permission events are not available here: ") + std::strerror(errno);
        return;
    }
    // Opens of a folder are only reported with FAN_ONDIR; reads are watched through access
    // permission events.
    const uint64_t mask = access == Access::open ? FAN_OPEN_PERM | FAN_ONDIR : FAN_ACCESS_PERM;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()) != 0) {
        reason_ = std::string("cannot watch ") + path + " with fanotify: " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

AccessGate::~AccessGate() {
    if (fd_ < 0) return;
    // Releasing first wakes a serve() that is waiting on a held access; stopping first would leave
    // join() waiting on a thread that never returns.
    release();
    const uint64_t one = 1;
    // Any write makes the eventfd readable, which ends serve()'s poll.
    [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    ::close(fd_);  // answers anything still pending with "allow"
}

bool AccessGate::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns held_ as the predicate last saw it, so it is true even if the access came before
    // this call.
    return changed_.wait_for(lock, timeout, [this] { return held_; });
}

void AccessGate::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void AccessGate::serve() {
    // Aligned so the buffer can be read as event metadata.
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        // Waits on both the events and the stop eventfd; an interrupted poll retries, and any
        // other poll error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins over events that arrive in the same wakeup.
        if (fds[1].revents) return;
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) continue;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        // One read can return several events, each answered in turn.
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            bool deny = false;
            ++accesses_;
            {
                // The accessing thread waits in the kernel until it is answered below.
                std::unique_lock lock(mutex_);
                held_ = true;
                changed_.notify_all();
                // In hold mode, every access after release() passes at once; in deny mode,
                // accesses are refused only until release().
                if (answer_ == Answer::hold) changed_.wait(lock, [this] { return released_; });
                else deny = !released_;
            }
            fanotify_response response {};
            response.fd = event->fd;
            response.response = deny ? FAN_DENY : FAN_ALLOW;
            [[maybe_unused]] ssize_t n = ::write(fd_, &response, sizeof response);
            // Each event brings its own descriptor of the accessed file, closed once it is
            // answered; a negative one carries no file.
            if (event->fd >= 0) ::close(event->fd);
        }
    }
}

}  // namespace kestrova::test
