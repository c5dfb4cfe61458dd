// Feeds arbitrary bytes to the reader of the stored tag rule list. What it accepts must write
// back and read back the same, and summarise without trouble.
#include "core/tags/TagRule.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrova::TagRule;
    const auto rules = TagRule::decodeList(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!rules) return 0;
    const auto again = TagRule::decodeList(TagRule::encodeList(*rules));
    if (!again || *again != *rules) std::abort();
    for (const TagRule& rule : *rules) (void)rule.conditionSummary();
    return 0;
}
