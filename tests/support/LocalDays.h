#pragma once

#include <ctime>

namespace kestrova::test {

// Local midnight `days` days ago, as the search helper reads "$time.today(-days)".
inline time_t midnightAgo(int days) {
    const time_t now = ::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_mday -= days;
    local.tm_isdst = -1;
    return mktime(&local);
}

}  // namespace kestrova::test
