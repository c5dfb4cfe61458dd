/*
 * Buffers answer lines, the scope prefix plus each path below it, and hands them to the writer in
 * pieces of about kPiece bytes, stopping once the writer reports the reader gone.
 */
#include "finder/AnswerLines.h"

#include "finder/AddedHits.h"

namespace kestrova {

AnswerLines::AnswerLines(const SearchIndex& index, uint32_t top, const std::string& scope, std::string_view orderLine, const AddedHits& added,
                         std::function<bool(const std::string&)> write)
    : paths_(index, top), added_(added), prefix_(scope), write_(std::move(write)) {
    // The slash lets each line be the prefix followed directly by the path below the scope.
    if (prefix_.back() != '/') prefix_.push_back('/');
    lines_.reserve(kPiece);
    lines_.append(orderLine);
    lines_.push_back('\n');
}

void AnswerLines::print(uint32_t i) {
    const size_t before = lines_.size();
    lines_.append(prefix_);
    if (added_.holds(i)) {
        lines_.append(added_.path(i));
    } else if (!paths_.append(i, lines_)) {
        // An entry whose path cannot be told leaves no partial line behind.
        lines_.resize(before);
        return;
    }
    lines_.push_back('\n');
    if (lines_.size() >= kPiece - 4096) {
        readerGone_ = !write_(lines_);
        lines_.clear();
    }
}

void AnswerLines::flush() {
    if (readerGone_ || lines_.empty()) return;
    readerGone_ = !write_(lines_);
    lines_.clear();
}

void AnswerLines::finish() {
    // Unlike flush, this writes the rest even when it is empty.
    if (!readerGone_) write_(lines_);
}

}  // namespace kestrova
