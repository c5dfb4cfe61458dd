/*
 * Keeps the stop request, the last sign of life and the reading flag in atomics, so the owner and
 * the work can use them from their own threads without a lock. Only the hook, which readingDone
 * hands over once, sits behind a mutex.
 */
#include "platform/StopToken.h"

#include <utility>

namespace kestrova {

StopToken::StopToken() : lastProgress_(Clock::now().time_since_epoch().count()) {}

void StopToken::stop() { stopped_.store(true, std::memory_order_relaxed); }

bool StopToken::stopped() const {
    progressed();
    return stopped_.load(std::memory_order_relaxed);
}

void StopToken::progressed() const {
    lastProgress_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

StopToken::Clock::time_point StopToken::lastProgress() const {
    return Clock::time_point(Clock::duration(lastProgress_.load(std::memory_order_relaxed)));
}

void StopToken::readingDone() {
    progressed();
    // exchange lets only the first call take the hook, even when calls race. The hook then runs
    // outside the lock.
    if (!reading_.exchange(false)) return;
    std::function<void()> hook;
    {
        std::lock_guard lock(hookLock_);
        hook = std::move(hook_);
    }
    if (hook) hook();
}

bool StopToken::reading() const { return reading_.load(); }

void StopToken::onReadingDone(std::function<void()> hook) {
    std::lock_guard lock(hookLock_);
    hook_ = std::move(hook);
}

std::function<bool()> StopToken::test(const StopToken* token) {
    if (!token) return {};
    return [token] { return token->stopped(); };
}

}  // namespace kestrova
