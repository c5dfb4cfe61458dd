// Feeds arbitrary bytes to the readers of the kernel's /proc and /sys texts that the monitor
// samples: the first byte picks the reader, the rest is the file's content. Besides finding
// crashes, it holds the promises the monitor's figures rest on.
#include "core/monitor/MemorySample.h"
#include "core/monitor/SystemMonitor.h"
#include "platform/PowerSupply.h"
#include "platform/ProcessTable.h"
#include "platform/SystemReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using kestrova::PowerSupply;
using kestrova::ProcessTable;
using kestrova::SystemMonitor;
using kestrova::SystemReader;

// A fake /sys with one power supply whose attribute files take the input's lines in turn.
void powerSupply(std::string_view text) {
    // Made once per process: the folder is created and exported as KESTROVA_SYS_ROOT before the
    // first PowerSupply::read, and every later input reuses it.
    static const std::string root = [] {
        char pattern[] = "/tmp/kestrova-fuzz-sys-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        ::setenv("KESTROVA_SYS_ROOT", made, 1);
        return std::string(made);
    }();
    static const char* const kNames[] = {"type",        "scope",       "capacity",          "status",
                                         "cycle_count", "energy_full", "energy_full_design", "energy_now",
                                         "power_now",   "charge_full", "charge_full_design", "charge_now",
                                         "current_now", "online",      "time_to_empty_now", "time_to_full_now"};
    const std::filesystem::path folder = std::filesystem::path(root) / "class/power_supply/BAT0";
    // Wiping the class tree first leaves an attribute that a short input does not reach absent,
    // not left over from an earlier, longer input.
    std::filesystem::remove_all(std::filesystem::path(root) / "class");
    std::filesystem::create_directories(folder);
    size_t at = 0;
    for (const char* name : kNames) {
        // One line per name, in table order: the 10 bytes Battery, newline, 50 write type =
        // Battery and scope = 50, then at is 11 > 10 and the other fourteen files stay absent; a
        // final newline adds one empty file.
        if (at > text.size()) break;
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::ofstream(folder / name, std::ios::binary) << text.substr(at, end - at) << '\n';
        at = end + 1;
    }
    const PowerSupply::Reading r = PowerSupply::read();
    // Whatever the files hold, the reading must keep a percentage within 0 to 100 and no negative
    // minutes or cycle count.
    if (r.percent < 0 || r.percent > 100 || r.timeToEmptyMinutes < 0 || r.timeToFullChargeMinutes < 0 || r.cycleCount < 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte only selects the reader; text holds the rest and is empty for a one-byte
    // input.
    const std::string copy(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view text = copy;
    // Any byte maps to 0 to 7; a byte such as 15 or 255 gives 7 and reaches the power-supply case.
    switch (data[0] % 8) {
    case 0: SystemMonitor::cpuSample(SystemReader::parseCpuTimes(text)); break;
    case 1: {
        const auto memory = SystemMonitor::memorySample(SystemReader::parseMemoryInfo(text));
        // Used memory may never exceed the total derived from the same text.
        if (memory.usedBytes > memory.totalBytes) std::abort();
        break;
    }
    case 2: SystemReader::parseCounter(text); break;
    case 3: {
        const std::string_view name = SystemReader::parseProcessorName(text);
        // The name comes back as a view, so it must lie within text's own bytes.
        if (!name.empty() && (name.data() < text.data() || name.data() + name.size() > text.data() + text.size())) std::abort();
        break;
    }
    case 4:
        // Whatever the list text, the parsed number must not be negative.
        if (SystemReader::parseCPUList(text) < 0) std::abort();
        break;
    case 5: {
        const auto stat = ProcessTable::parseStat(text);
        // Only a parsed stat with a nonempty name is checked; that name must also be a view into
        // text.
        if (stat && !stat->name.empty() &&
            (stat->name.data() < text.data() || stat->name.data() + stat->name.size() > text.data() + text.size()))
            std::abort();
        break;
    }
    case 6: {
        // A name, then after the first NUL-free line break the command line.
        const size_t cut = text.find('\n');
        const std::string_view comm = text.substr(0, cut == std::string_view::npos ? text.size() : cut);
        // Without a newline the whole text is the name and the command line is empty.
        const std::string_view cmdline = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        const std::string_view name = ProcessTable::programName(comm, cmdline);
        (void)name;
        break;
    }
    default: powerSupply(text); break;
    }
    return 0;
}
