#include "finder/NameFolder.h"

#include "platform/SystemPaths.h"

#include <dlfcn.h>

// Linked in where the caller carries the Unicode library anyway (tests, fuzzers); otherwise the
// module is loaded from beside the helper, or from where it is installed.
#ifndef KESTROVA_UNICODE_MODULE_FROM_BIN
#define KESTROVA_UNICODE_MODULE_FROM_BIN "../lib/kestrova"
#endif

extern "C" __attribute__((weak)) void kestrovaFoldUnicode(const char* data, size_t size, std::string* out);

namespace kestrova {

namespace {

using UnicodeFold = void (*)(const char*, size_t, std::string*);

UnicodeFold unicodeFold() {
    static const UnicodeFold fold = []() -> UnicodeFold {
        if (kestrovaFoldUnicode) return &kestrovaFoldUnicode;
        std::string folder = SystemPaths::executablePath();
        if (folder.empty()) return nullptr;
        folder.erase(folder.rfind('/') + 1);
        for (const std::string& at : {folder, folder + KESTROVA_UNICODE_MODULE_FROM_BIN "/"}) {
            void* module = ::dlopen((at + "kestrova-find-unicode.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) continue;
            if (void* f = ::dlsym(module, "kestrovaFoldUnicode")) return reinterpret_cast<UnicodeFold>(f);
        }
        return nullptr;
    }();
    return fold;
}

std::string foldAscii(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string NameFolder::fold(std::string_view name) {
    // Plain ASCII, by far the most common name, folds without leaving the bytes.
    for (unsigned char c : name)
        if (c >= 0x80) {
            std::string out;
            if (const UnicodeFold f = unicodeFold()) f(name.data(), name.size(), &out);
            else out = foldAscii(name);  // without the module only ASCII letters fold
            return out;
        }
    return foldAscii(name);
}

}  // namespace kestrova
