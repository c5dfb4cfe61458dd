/*
 * Builds a table of the running program's own functions from its executable file, once per
 * process, so that code addresses can be named. The constructor maps /proc/self/exe read-only and
 * checks that it is a 64-bit ELF file whose section table fits in it. It then takes the full
 * symbol table, or the dynamic one if there is none, keeps each defined function of non-zero size
 * moved by the program's load bias, and sorts the table by start address. nameAt searches that
 * sorted table by address.
 */
#include "support/guard/ProgramSymbols.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

namespace {

// Where the program's file is loaded: the offset of its addresses from those of its file.
std::uintptr_t programLoadBias() {
    std::uintptr_t bias = 0;
    // The first object the loader lists is the program itself.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
            // Returning non-zero stops the walk after the first object listed, so only the
            // program's own bias is written; the bias stays 0 if nothing is listed.
            return 1;
        },
        &bias);
    return bias;
}

}  // namespace

const ProgramSymbols& ProgramSymbols::instance() {
    // Created by the first caller and never deleted, so the returned reference stays usable until
    // the process ends, even while other statics are being destroyed.
    static const ProgramSymbols* const symbols = new ProgramSymbols;
    return *symbols;
}

ProgramSymbols::ProgramSymbols() {
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    void* mapped = ::fstat(fd, &st) == 0 && size_t(st.st_size) > sizeof(Elf64_Ehdr)
                       ? ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                       : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return;
    // Kept mapped for the life of the process: the names are views into it.
    const auto* file = static_cast<const char*>(mapped);
    const size_t size = size_t(st.st_size);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file);
    // Every later read is bounded by these checks: the magic and class make the 64-bit structures
    // apply, and the section table must lie wholly inside the mapped size.
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shoff + size_t(header->e_shnum) * sizeof(Elf64_Shdr) > size)
        return;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file + header->e_shoff);
    // The full table when the file has one, else the dynamic one (a stripped program).
    const Elf64_Shdr* table = nullptr;
    for (int type : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (size_t i = 0; i < header->e_shnum && !table; ++i)
            if (sections[i].sh_type == Elf64_Word(type)) table = &sections[i];
        if (table) break;
    }
    if (!table || table->sh_link >= header->e_shnum) return;
    const Elf64_Shdr& strings = sections[table->sh_link];
    // Both the symbol table and its string table must lie inside the file before any entry or name
    // is read.
    if (table->sh_offset + table->sh_size > size || strings.sh_offset + strings.sh_size > size) return;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file + table->sh_offset);
    const size_t count = table->sh_size / sizeof(Elf64_Sym);
    const char* names = file + strings.sh_offset;
    const std::uintptr_t bias = programLoadBias();
    functions_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Elf64_Sym& s = symbols[i];
        // Only defined functions with a size can contain an address, and a name offset past the
        // string table would point outside it.
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_size == 0 || s.st_name >= strings.sh_size)
            continue;
        // Symbol values are file addresses; adding the bias gives run-time ones, and end is one
        // past the function's last byte.
        functions_.push_back({bias + s.st_value, bias + s.st_value + s.st_size, std::string_view(names + s.st_name)});
    }
    std::sort(functions_.begin(), functions_.end(), [](const Function& a, const Function& b) { return a.begin < b.begin; });
}

std::string_view ProgramSymbols::nameAt(const void* address) const {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    auto after = std::upper_bound(functions_.begin(), functions_.end(), at,
                                  [](std::uintptr_t a, const Function& f) { return a < f.begin; });
    if (after == functions_.begin()) return {};
    const Function& f = *(after - 1);
    // With functions [0x1000, 0x1040) and [0x1080, 0x10c0), address 0x1050 makes upper_bound
    // return the second, the step back gives the first, and 0x1050 is not below 0x1040, so the
    // name is empty.
    return at < f.end ? f.name : std::string_view();
}

}  // namespace kestrova::test
