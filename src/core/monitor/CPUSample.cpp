/*
 * Derives shares and interval deltas from cumulative processor ticks; since() rebuilds the delta's
 * total from its parts, so a delta's shares stay consistent.
 */
#include "core/monitor/CPUSample.h"

#include <algorithm>

namespace kestrova {

namespace {

// The ticks a total holds beyond user, system and idle; 0 when the parts already reach it.
uint64_t niceOf(const CPUSample& s) {
    const uint64_t parts = s.user + s.system + s.idle;
    return s.total > parts ? s.total - parts : 0;
}

// Floors a counter's growth at 0 instead of letting unsigned subtraction wrap.
uint64_t grown(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

double share(uint64_t part, uint64_t total) { return total == 0 ? 0.0 : double(part) / double(total) * 100.0; }

}  // namespace

double CPUSample::usagePercent() const {
    if (total == 0) return 0;
    return std::clamp((1.0 - double(idle) / double(total)) * 100.0, 0.0, 100.0);
}

double CPUSample::userPercent() const { return share(user, total); }

double CPUSample::systemPercent() const { return share(system, total); }

CPUSample CPUSample::since(const CPUSample& previous) const {
    CPUSample d;
    d.user = grown(user, previous.user);
    d.system = grown(system, previous.system);
    d.idle = grown(idle, previous.idle);
    d.total = d.user + d.system + d.idle + grown(niceOf(*this), niceOf(previous));
    return d;
}

}  // namespace kestrova
