#pragma once

#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrova {

// Finds `word` in `text` (the folded names of a whole scope, up to hundreds of megabytes): the
// first and the last two bytes of the word are compared at 32 places at once and only where all
// agree is the rest compared, so that names sharing a common start ("file_") cost little.
class WordScan {
public:
    explicit WordScan(std::string_view word) : word_(word) {
#if defined(__x86_64__)
        wide_ = __builtin_cpu_supports("avx2");
#endif
    }

    // The first place of the word at or after `from` in `text`, or null.
    const char* find(std::string_view text, const char* from) const {
        const char* end = text.data() + text.size();
        const size_t n = word_.size();
        if (n == 0 || size_t(end - from) < n) return nullptr;
#if defined(__x86_64__)
        if (wide_) from = findWide(from, end);
        if (!from) return nullptr;
#endif
        const void* found = ::memmem(from, size_t(end - from), word_.data(), n);
        return static_cast<const char*>(found);
    }

private:
#if defined(__x86_64__)
    // Scans blocks of 32 while a whole block and the word's last byte fit; returns the word's
    // place, or where the plain search takes over.
    __attribute__((target("avx2"))) const char* findWide(const char* at, const char* end) const {
        const size_t n = word_.size();
        const __m256i first = _mm256_set1_epi8(word_.front());
        const __m256i last = _mm256_set1_epi8(word_.back());
        // For a word of one byte, its last but one is its first.
        const size_t m = n >= 2 ? n - 2 : 0;
        const __m256i beforeLast = _mm256_set1_epi8(word_[m]);
        for (; size_t(end - at) >= n - 1 + 32; at += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + n - 1));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m));
            const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
            unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(both, _mm256_cmpeq_epi8(c, beforeLast))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (n <= 2 || std::memcmp(at + bit + 1, word_.data() + 1, n - 2) == 0) return at + bit;
                mask &= mask - 1;
            }
        }
        return at;
    }
    bool wide_ = false;
#endif
    std::string_view word_;
};

}  // namespace kestrova
