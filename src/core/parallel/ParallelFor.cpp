/*
 * Splits an index range over a few threads that pull indices from one atomic counter, the caller
 * among them; any body exception stops further hand-outs and is rethrown after every thread joins.
 */
#include "core/parallel/ParallelFor.h"

#include "platform/Processors.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrova {

int parallelForThreadCount(int threads) {
    if (threads > 0) return threads;
    return Processors::usable();
}

int utilityThreadCount() {
    // Eight usable processors give 4; one gives 0 / 2 = 0, raised to 1.
    return std::max(1, parallelForThreadCount(0) / 2);
}

void parallelFor(size_t count, const std::function<void(size_t)>& body, int threads) {
    if (count == 0) return;
    const size_t workers = std::min(count, size_t(parallelForThreadCount(threads)));
    // One worker, or one item, runs inline with no thread started.
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }

    std::atomic<size_t> next {0};
    std::mutex errorLock;
    std::exception_ptr firstError;
    auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(errorLock);
                if (!firstError) firstError = std::current_exception();
                // Jumping the counter to count makes every other thread's next fetch return.
                next.store(count, std::memory_order_relaxed);  // hand out nothing more
                return;
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (size_t t = 1; t < workers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // out of threads: the ones already running (and this one) finish the work
        }
    }
    work();
    for (auto& t : pool) t.join();
    // Rethrown only after every join, so no thread still touches the stack-held counter or error.
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace kestrova
