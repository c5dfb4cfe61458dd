#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/stat.h>

namespace kestrova {

// Thin wrappers over the Linux file calls that the scanner and the tools share.
// Paths are raw bytes and may be longer than PATH_MAX: such paths are opened one
// chunk of components at a time with openat().
class FileSystem {
public:
    // Opens a folder by absolute path without following a final symbolic link.
    // Returns a file descriptor (O_RDONLY|O_DIRECTORY|O_CLOEXEC) or -1.
    static int openDirectory(const std::string& path);
    // The same, but a final symbolic link is followed: for a folder the user chose by a name
    // that may be a link (a search scope), where the link is the choice itself.
    static int openDirectoryFollowingLink(const std::string& path);

    // Opens the folder a walk starts from: a folder the user chose, or the home. A final link to
    // a folder is followed (a home moved to another disk and linked back is the home); links
    // below it are the walk's to refuse. Returns a descriptor as openDirectory() does, or -1 with
    // `failure` (when given) set to "This folder could not be read: <path>: <reason>".
    static int openStartFolder(const std::string& path, std::string* failure = nullptr);
    // The text openStartFolder() gives for a start folder that failed with `error` (an errno).
    static std::string startFolderFailure(const std::string& path, int error);

    // Opens `relative` (names joined by '/', any length) below the folder `dirfd` without
    // following a symbolic link in any of its components, the last one included, and without
    // leaving that folder through "..". An empty `relative` opens the folder itself again.
    // `flags` are those of open(); O_CLOEXEC is always added. Returns a descriptor or -1 with
    // errno set (ELOOP for a link on the way). Uses openat2() where the kernel has it.
    static int openBeneath(int dirfd, std::string_view relative, int flags);
    // The same walk one component at a time with O_NOFOLLOW, which openBeneath() falls back to
    // on kernels without openat2(); public so that both ways are tested.
    static int openBeneathStepwise(int dirfd, std::string_view relative, int flags);

    // Opens the folder that holds `path` and returns its descriptor (or -1), with the last
    // component in `leaf`. A path without a slash is taken relative to the working folder.
    static int openParent(const std::string& path, std::string& leaf);

    // lstat() for a path of any length. Returns false when the status cannot be read.
    static bool statPath(const std::string& path, struct stat& st);

    // Reads a whole file the safe way: opened without following a final link and without
    // blocking (a FIFO gives nothing at once), and read only when it is a regular file of at
    // most `maxBytes`. Returns false otherwise, or when reading fails. `status`, when given,
    // receives the status of the file that was read (which item it is).
    static bool readRegularFile(const std::string& path, int64_t maxBytes, std::string& content,
                                struct stat* status = nullptr);
    // Reads at most the first `maxBytes` of a file, opened the same safe way, into `content`
    // (whose storage is reused from call to call). False, with `content` empty, when the path
    // is not a regular file or reading fails; never more than `maxBytes` is held.
    static bool readRegularFilePrefix(const std::string& path, size_t maxBytes, std::string& content);
    // The same read from a regular file already open, whose status is `st`.
    static bool readPrefix(int fd, const struct stat& st, size_t maxBytes, std::string& content);

    // The path with every link, "." and ".." resolved (realpath()); nothing when it cannot be.
    static std::optional<std::string> realPath(const std::string& path);

    // Calls fn(line) for each line of a text, without its line feed and leading blanks, until
    // fn returns false.
    template <typename Fn>
    static void forEachLine(std::string_view text, Fn&& fn) {
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            if (!fn(line)) return;
        }
    }

    // Joins a folder path and an entry name ("/" + "a" gives "/a").
    static std::string join(std::string_view folder, std::string_view name);

    // Opens a file for reading only when the path itself is a regular file: a final symbolic
    // link, a folder, a device or a pipe gives -1 (the open neither follows the link nor waits
    // on a pipe). Returns a descriptor (O_RDONLY|O_CLOEXEC, and O_NONBLOCK, which reads of a
    // regular file ignore) or -1. Every read of a user's file opens it through here or one of
    // the two below. `status`, when given, receives the status of the file opened.
    static int openRegularFile(const std::string& path, struct stat* status = nullptr);
    // Opens `relative` under the folder `dir` the same safe way (a final link is not followed, a
    // pipe is not waited on) when it is a regular file; returns a descriptor, or -1.
    static int openRegularFileAt(int dir, const char* relative, struct stat* status = nullptr);
    // Opens `relative` below the folder `top` the same safe way, never leaving `top` (see
    // openBeneath), when it is a regular file; returns a descriptor, or -1.
    static int openRegularFileBeneath(int top, std::string_view relative, struct stat* status = nullptr);

    // Moves the entry `fromName` of folder `fromDir` to `toName` in folder `toDir` without ever
    // replacing an existing name (renameat2 with RENAME_NOREPLACE; where the file system refuses
    // that flag, a non-folder moves by a new hard link and the removal of the old name). Returns 0,
    // or an errno value: EEXIST when the target name is taken.
    static int moveWithoutReplacing(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
                                    bool isFolder);

    // When the item at `path` (a final link not followed) was created, in seconds since the
    // epoch, as statx() reports it; nothing when the file system does not record it.
    static std::optional<int64_t> birthTime(const std::string& path);
};

}  // namespace kestrova
