#pragma once

#include <optional>
#include <string>

namespace kestrova {

// A system library opened when it is first needed instead of linked, so that a process that
// never needs it never loads it and the libraries it depends on. It is opened by its versioned
// name alone (its soname, found in the system's library folders, never a path) and stays loaded
// for the life of the process. Its functions are looked up one by one into typed pointers; the
// library is usable only when every one of them was found.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    ~SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `function` to the library's function `name` (its C name), or to null when the library
    // did not open or has no such function.
    template <class Function>
    void resolve(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
    }

    // The table of functions that `fill` looks up in the library `soname`, loaded once for each
    // table (safe from any thread); null when the library or one of its functions is missing.
    template <class Table, class Fill>
    static const Table* loadOnce(const char* soname, Fill fill) {
        static const std::optional<Table> loaded = [&]() -> std::optional<Table> {
            SharedLibrary library(soname);
            Table table {};
            fill(library, table);
            if (!library.complete()) return std::nullopt;
            return table;
        }();
        return loaded ? &*loaded : nullptr;
    }

    // Whether the library opened and every function asked for so far was found.
    bool complete() const { return handle_ && error_.empty(); }
    // Why it is not complete: the loader's message for the first failure; empty when complete.
    const std::string& error() const { return error_; }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace kestrova
