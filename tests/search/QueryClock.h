#pragma once

namespace kestrova::test {

// The moment the query tests take as now, in milliseconds since the epoch as queries count
// time, and one day in those units.
inline constexpr double kQueryNow = 1.7e12;
inline constexpr double kQueryDay = 86400000.0;

}  // namespace kestrova::test
