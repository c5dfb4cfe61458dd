#pragma once

#include <cstddef>
#include <functional>

namespace kestrova {

// Runs body(0) … body(count - 1) spread over a small fixed set of threads and returns when all
// have run. Each thread takes the next index from a shared counter, so slow items do not hold up
// the others. The calling thread takes part. `threads` of 0 or less means the count of processors
// the process may use; no more threads are started than there are items. When a body throws, no further items are
// started and the first exception is rethrown on the calling thread once all threads are done.
// Bodies run concurrently: whatever they share must be thread-safe.
void parallelFor(size_t count, const std::function<void(size_t)>& body, int threads = 0);

// The thread count parallelFor uses for a request of `threads` (0 or less: the processors this
// process may use, Processors::usable()).
int parallelForThreadCount(int threads);

// The threads work of utility priority (work nobody waits for) may use: half the processors,
// at least one, so that it never takes the whole machine.
int utilityThreadCount();

}  // namespace kestrova
