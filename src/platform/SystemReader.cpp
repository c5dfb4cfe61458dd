/*
 * Reads the kernel's live figures from text files under SystemPaths::procRoot() and sysRoot() and
 * turns that text into plain records. Each public reader reads its file afresh through readText
 * and passes the text to a static parse function, which takes a string so that tests can feed it
 * text directly. The parse functions share two helpers: trimmedLine, which strips spaces, tabs and
 * line ends, and numbers, which reads decimal tokens. No state is kept between calls, and text
 * that cannot be parsed gives zeros, nothing, or an empty result.
 */
#include "platform/SystemReader.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace kestrova {

namespace {

// The text starts empty and holds only what readRegularFile puts in it, up to maxBytes (1 MiB by
// default).
std::string readText(const std::string& path, int64_t maxBytes = 1 << 20) {
    std::string text;
    FileSystem::readRegularFile(path, maxBytes, text);
    return text;
}

std::string_view trimmedLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads the unsigned decimal numbers of a line, in order, into `out`, up to the first token that
// is not one or until `out` is full; returns how many it read.
template <size_t N>
size_t numbers(std::string_view line, uint64_t (&out)[N]) {
    size_t count = 0, i = 0;
    while (i < line.size() && count < N) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Only an empty token, at the end of the line, ends the loop here; a token that is not a
        // number stops it below.
        if (i == start) break;
        uint64_t v = 0;
        const auto [end, ec] = std::from_chars(line.data() + start, line.data() + i, v);
        // from_chars must consume the whole token, so "12kB" or a value above 2^64-1 stops the
        // reading. For example, "16384 kB" reads one number.
        if (ec != std::errc() || end != line.data() + i) break;
        out[count++] = v;
    }
    return count;
}

}  // namespace

SystemReader::CpuTimes SystemReader::parseCpuTimes(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // The trailing space matches only the machine-wide line, not the per-processor lines
        // "cpu0", "cpu1" and so on.
        if (line.substr(0, 4) == "cpu ") {
            // user nice system idle iowait irq softirq steal guest guest_nice
            uint64_t v[8] = {};
            // Counters missing past the fourth stay 0 from v's initialiser. The two guest counters
            // are never read because v holds only eight values.
            if (numbers(line.substr(4), v) < 4) return {};
            return CpuTimes{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
        }
        at = end + 1;
    }
    return {};
}

SystemReader::MemoryInfo SystemReader::parseMemoryInfo(std::string_view text) {
    MemoryInfo m;
    const std::pair<std::string_view, std::optional<uint64_t>*> wanted[] = {
        {"MemTotal", &m.total},           {"MemFree", &m.free},
        {"MemAvailable", &m.available},   {"Unevictable", &m.unevictable},
        {"KernelStack", &m.kernelStack},  {"PageTables", &m.pageTables},
        {"SUnreclaim", &m.unreclaimable}, {"Zswap", &m.zswap}};
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // The position is advanced before any check, so every `continue` below moves on to the
        // next line.
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        for (const auto& [key, value] : wanted) {
            // A key already filled is skipped, so the first line of each name wins.
            if (line.substr(0, colon) != key || value->has_value()) continue;
            uint64_t kib[1] = {};
            // Sizes beyond 2^54 KiB are no real machine's; they would overflow as bytes.
            if (numbers(trimmedLine(line.substr(colon + 1)), kib) == 1 && kib[0] < (uint64_t(1) << 54)) *value = kib[0] * 1024;
        }
    }
    return m;
}

std::optional<uint64_t> SystemReader::parseCounter(std::string_view text) {
    uint64_t v[1] = {};
    if (numbers(trimmedLine(text), v) != 1) return std::nullopt;
    return v[0];
}

std::string_view SystemReader::parseProcessorName(std::string_view cpuinfo) {
    size_t at = 0;
    while (at < cpuinfo.size()) {
        const size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
        const std::string_view line = cpuinfo.substr(at, end - at);
        const size_t colon = line.find(':');
        // The key is trimmed, so a tab before the colon, as in "model name\t: …", still matches.
        if (colon != std::string_view::npos && trimmedLine(line.substr(0, colon)) == "model name")
            return trimmedLine(line.substr(colon + 1));
        at = end + 1;
    }
    return {};
}

// "0-3,6,8-9" counts 4 + 1 + 2 = 7 processors. An empty list counts 0, a trailing comma is
// ignored, and an empty entry such as ",," fails the parse.
int SystemReader::parseCPUList(std::string_view list) {
    list = trimmedLine(list);
    int64_t count = 0;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view range = list.substr(0, comma);
        const size_t dash = range.find('-');
        unsigned first = 0, last = 0;
        auto parse = [](std::string_view t, unsigned& v) {
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && end == t.data() + t.size() && !t.empty();
        };
        if (!parse(range.substr(0, dash), first)) return 0;
        last = first;
        if (dash != std::string_view::npos && !parse(range.substr(dash + 1), last)) return 0;
        if (last < first) return 0;
        // The sum is done in 64 bits, so a range up to the largest unsigned value cannot wrap.
        count += int64_t(last) - int64_t(first) + 1;
        // No machine has this many processors; such a list is not one.
        if (count > (int64_t(1) << 20)) return 0;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return int(count);
}

SystemReader::NetworkTotals SystemReader::networkTotals(const std::string& netClass) {
    NetworkTotals totals;
    DIR* dir = ::opendir(netClass.c_str());
    if (!dir) return totals;
    // An interface whose counter file cannot be read or parsed adds 0 to the sum rather than
    // failing the total.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == "lo") continue;
        const std::string stats = netClass + "/" + std::string(name) + "/statistics/";
        for (auto [file, sum] : {std::pair {"rx_bytes", &totals.received}, std::pair {"tx_bytes", &totals.sent}})
            *sum += parseCounter(readText(stats + file, 4096)).value_or(0);
    }
    ::closedir(dir);
    return totals;
}

SystemReader::CpuTimes SystemReader::cpuTimes() { return parseCpuTimes(readText(SystemPaths::procRoot() + "/stat")); }

SystemReader::MemoryInfo SystemReader::memoryInfo() {
    return parseMemoryInfo(readText(SystemPaths::procRoot() + "/meminfo"));
}

SystemReader::NetworkTotals SystemReader::networkTotals() { return networkTotals(SystemPaths::sysRoot() + "/class/net"); }

std::string SystemReader::processorName() {
    // The processor information repeats a block for every processor, so the read is allowed 4 MiB
    // rather than the default.
    std::string name(parseProcessorName(readText(SystemPaths::procRoot() + "/cpuinfo", 4 << 20)));
    if (name.empty()) {
        struct utsname u {};
        if (::uname(&u) == 0) name = u.machine;
    }
    return name;
}

int SystemReader::onlineProcessors() {
    const int count = parseCPUList(readText(SystemPaths::sysRoot() + "/devices/system/cpu/online", 4096));
    // sysconf returns -1 on failure, which max turns into 0.
    return count > 0 ? count : int(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace kestrova
