// The whole-computer search helper: walks a folder in parallel and prints the absolute path of
// every entry that meets the query, one per line. Started by the searcher with an argument list
// (never through a shell); any other command line exits with status 2.

#include "FindQuery.h"
#include "TreeWalker.h"
#include "platform/SystemPaths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>

using namespace kestrova;

namespace {

std::mutex outputLock;

// Writes all of `bytes` to standard output; false once the reader has gone away.
bool writeOut(const std::string& bytes) {
    std::lock_guard lock(outputLock);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto query = FindQuery::fromArguments(args, ::time(nullptr));
    if (!query) {
        std::fputs("usage: kestrova-find -onlyin DIR (-name TEXT | PREDICATE)\n", stderr);
        return 2;
    }
    // A searcher that stops reading ends the walk through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A path holding a line feed would print as two lines, the second a path it spells.
    if (query->scope().find('\n') != std::string::npos) return 0;

    TreeWalker walker({SystemPaths::dataHome() + "/Trash"}, query->needsStatus());
    // Each worker gathers its lines in a buffer of its own and writes them in large pieces; the
    // buffers outlive the workers so that what is left in them is written at the end.
    constexpr size_t kPiece = 64 * 1024;
    std::mutex buffersLock;
    std::deque<std::string> buffers;
    std::atomic<bool> readerGone{false};
    auto flush = [&](std::string& lines) {
        if (!lines.empty() && !writeOut(lines)) readerGone = true;
        lines.clear();
    };
    const bool opened = walker.walk(query->scope(), [&](const TreeWalker::Folder& folder, std::string_view name, const struct stat& st) {
        if (name.find('\n') != std::string_view::npos || !query->matches(name, st)) return true;
        thread_local std::string* lines = nullptr;
        if (!lines) {
            std::lock_guard lock(buffersLock);
            lines = &buffers.emplace_back();
            lines->reserve(kPiece);
        }
        // The path's text is built here, for a printed entry only.
        folder.appendPath(*lines);
        if (lines->back() != '/') lines->push_back('/');
        lines->append(name).push_back('\n');
        if (lines->size() >= kPiece - 4096) flush(*lines);
        return !readerGone;
    });
    for (std::string& b : buffers) flush(b);
    return opened ? 0 : 1;
}
