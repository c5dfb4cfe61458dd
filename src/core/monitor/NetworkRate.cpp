/*
 * Derives receive and send rates from successive counter totals, swapping in the new reading under
 * the lock.
 */
#include "core/monitor/NetworkRate.h"

#include <algorithm>

namespace kestrova {

NetRateSample NetworkRate::advance(uint64_t rxTotal, uint64_t txTotal, double now) {
    if (rxTotal == 0 && txTotal == 0) return {};
    std::lock_guard guard(lock_);
    // A time not after the stored one restarts instead of giving a rate over a zero or negative
    // interval, yet the new reading is still stored.
    const bool restart = first_ || !(time_ < now);
    const uint64_t rxBefore = rx_, txBefore = tx_;
    const double elapsed = std::max(now - time_, 0.05);
    first_ = false;
    rx_ = rxTotal;
    tx_ = txTotal;
    time_ = now;
    if (restart) return {};
    NetRateSample rates;
    rates.rxBytesPerSec = rxTotal >= rxBefore ? double(rxTotal - rxBefore) / elapsed : 0.0;
    rates.txBytesPerSec = txTotal >= txBefore ? double(txTotal - txBefore) / elapsed : 0.0;
    return rates;
}

}  // namespace kestrova
