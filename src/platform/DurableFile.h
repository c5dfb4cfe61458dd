#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova {

// Replaces a file the app keeps (settings, snapshots, the search index and its side files) so
// that it is either the old file, whole, or the new one, whole, whatever happens: the new content
// goes to a temporary file beside the old one; every write is checked; the file is synced and
// closed (and the close checked) before it is renamed over the old one, and the folder is synced
// after. On any failure the temporary file is removed, the old file stays as it was, and error()
// holds the system's reason ("No space left on device"), with errno set to its number.
//
// A file that is replaced keeps its permission bits. Where the file's name is a symbolic link, the
// link's target is replaced and the link stays (people keep dotfiles as links into a repository),
// unless the writer asks for the name itself to be replaced.
//
// Either in one call, with write(), or in steps, for a writer that fills the file through its own
// descriptor: open(), writes to fd(), then commit(). A file opened and never committed is removed
// when the object goes.
class DurableFile {
public:
    struct Options {
        // The permission bits of a file made anew (the process's umask applies).
        mode_t newFileMode = 0666;
        // False: a link at the name is replaced by the file rather than written through.
        bool followLink = true;
        // The temporary file's name (in the same folder); "<name>.new-<process>-<count>" when empty.
        std::string temporaryName;
    };

    explicit DurableFile(std::string path);
    DurableFile(std::string path, Options options);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Replaces the file at `path` with `bytes`. False, with the system's reason in `error`, when
    // it could not; the old file is then untouched.
    static bool write(const std::string& path, std::string_view bytes, std::string* error = nullptr);
    static bool write(const std::string& path, std::string_view bytes, const Options& options, std::string* error = nullptr);

    // Makes the temporary file, open for reading and writing. False on failure.
    bool open();
    // The temporary file's descriptor while it is open; -1 otherwise.
    int fd() const { return file_.get(); }
    // Writes all of `bytes` at the current offset; a short write is carried on, an error stops it.
    bool append(std::string_view bytes);
    // Syncs and closes the temporary file, renames it over the file and syncs the folder. False
    // on failure: the old file is then as it was and the temporary file gone, unless only the
    // folder's sync failed (the new file is then in place, but may not outlast a crash).
    bool commit();
    // Removes the temporary file without touching the old one.
    void discard();

    // Removes from `folder` the temporary files that writes of other processes left there, killed
    // before they were done: "<name>.new-<process>-<count>" (of any name when `name` is empty)
    // whose process is gone. This process's own, and those of a process still running, are kept
    // (their writes may be under way). Returns how many were removed.
    static int sweepStaleTemporaries(const std::string& folder, std::string_view name = {});

    // The file written: the path given, or the target of the link at it.
    const std::string& target() const { return target_; }
    // Why the last step failed, in the system's words; empty when none did.
    const std::string& error() const { return error_; }

private:
    bool fail();

    std::string path_;
    Options options_;
    std::string target_;
    std::string temporary_;
    UniqueFd file_;
    std::string error_;
};

}  // namespace kestrova
