#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::test {

// The functions of the running program's own file, from its full symbol table: unlike the
// dynamic loader's look-up, it names what is local to one source file too (functions of an
// anonymous namespace, lambdas), so that a stack names every function of the program in it.
class ProgramSymbols {
public:
    // Read once, on first use; empty when the file cannot be read.
    static const ProgramSymbols& instance();

    // The mangled name of the program's function that holds the code at `address`; empty for
    // an address outside the program or in code its table does not name.
    std::string_view nameAt(const void* address) const;

    // The name of the function a return address of a stack was taken from (the call it returns
    // from may be the last instruction of that function).
    std::string_view callerAt(const void* returnAddress) const {
        return nameAt(static_cast<const char*>(returnAddress) - 1);
    }

private:
    ProgramSymbols();

    struct Function {
        std::uintptr_t begin = 0, end = 0;
        std::string_view name;
    };
    std::vector<Function> functions_;  // by address
};

}  // namespace kestrova::test
