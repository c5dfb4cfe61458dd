#include "platform/SharedLibrary.h"

#include <cstring>
#include <dlfcn.h>

namespace kestrova {

SharedLibrary::SharedLibrary(const char* soname) {
    // A name with a slash would be opened as a path, relative to the working folder.
    if (!soname || !*soname || std::strchr(soname, '/')) {
        error_ = std::string("not a library name: ") + (soname ? soname : "");
        return;
    }
    // Never closed: code of the library (its threads' pools, its handlers at exit) may run until
    // the process ends.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = why ? why : std::string("cannot open ") + soname;
    }
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found && error_.empty()) {
        const char* why = ::dlerror();
        error_ = why ? why : std::string("no function ") + name;
    }
    return found;
}

}  // namespace kestrova
