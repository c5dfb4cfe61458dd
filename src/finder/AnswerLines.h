#pragma once

#include "finder/IndexPaths.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrova {

class AddedHits;
class SearchIndex;

// The lines of an answer from the index: the scope's path and each entry's path below it, sent
// a piece at a time after the first line, which names the order they come in.
class AnswerLines {
public:
    // The helper's output goes in pieces of about this size.
    static constexpr size_t kPiece = 64 * 1024;

    // Lines of the entries below entry `top` of `index`, whose path is `scope`, and of the added
    // ones of `added`, after the line `orderLine`; `write` sends each piece, false once the reader
    // has gone away.
    AnswerLines(const SearchIndex& index, uint32_t top, const std::string& scope, std::string_view orderLine, const AddedHits& added,
                std::function<bool(const std::string&)> write);

    // The scope's path, ended by a slash.
    const std::string& prefix() const { return prefix_; }
    // Whether the reader went away: nothing more is worth printing.
    bool readerGone() const { return readerGone_; }

    // Adds the line of entry `i` (nothing when its path cannot be told).
    void print(uint32_t i);
    // Writes what is gathered now, so that a reader waiting for the first lines does not wait
    // for the work that comes before the next ones.
    void flush();
    // Writes the rest.
    void finish();

private:
    IndexPaths paths_;
    const AddedHits& added_;
    std::string prefix_;
    std::function<bool(const std::string&)> write_;
    std::string lines_;
    bool readerGone_ = false;
};

}  // namespace kestrova
