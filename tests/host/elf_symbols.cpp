#include "host/elf_symbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

namespace orvane::testhost {
namespace {

// Copies a record out of the image; records in a file need not be aligned.
template <typename T>
std::optional<T> read_at(const std::vector<unsigned char>& image, uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

// True when [offset, offset + count * entry) lies inside the image.
bool range_fits(const std::vector<unsigned char>& image, uint64_t offset, uint64_t count, uint64_t entry) {
  if (entry != 0 && count > UINT64_MAX / entry) return false;
  const uint64_t bytes = count * entry;
  return offset <= image.size() && image.size() - offset >= bytes;
}

}  // namespace

Result<std::vector<std::string>> exported_dynamic_symbols_of(const std::vector<unsigned char>& image,
                                                             const std::string& what) {
  auto fail = [&](const char* why) { return make_error(what + ": " + why); };

  const auto ehdr = read_at<Elf64_Ehdr>(image, 0);
  if (!ehdr) return fail("too short for an ELF header");
  if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
  if (ehdr->e_ident[EI_CLASS] != ELFCLASS64) return fail("not a 64-bit ELF file");
  if (ehdr->e_ident[EI_DATA] != ELFDATA2LSB) return fail("not a little-endian ELF file");
  if (ehdr->e_shoff == 0) return fail("no section header table");
  if (ehdr->e_shentsize != sizeof(Elf64_Shdr)) return fail("unexpected section header size");

  // With 0xff00 sections or more, the real count is in section 0's sh_size.
  uint64_t section_count = ehdr->e_shnum;
  if (section_count == 0) {
    const auto first = read_at<Elf64_Shdr>(image, ehdr->e_shoff);
    if (!first) return fail("section header table out of the file");
    section_count = first->sh_size;
  }
  if (!range_fits(image, ehdr->e_shoff, section_count, sizeof(Elf64_Shdr)))
    return fail("section header table out of the file");

  auto section = [&](uint64_t index) {
    return *read_at<Elf64_Shdr>(image, ehdr->e_shoff + index * sizeof(Elf64_Shdr));
  };

  std::optional<Elf64_Shdr> dynsym;
  for (uint64_t i = 0; i < section_count; ++i) {
    const Elf64_Shdr s = section(i);
    if (s.sh_type == SHT_DYNSYM) {
      dynsym = s;
      break;
    }
  }
  if (!dynsym) return fail("no .dynsym section");
  if (dynsym->sh_entsize != sizeof(Elf64_Sym)) return fail("unexpected .dynsym entry size");
  if (dynsym->sh_size % sizeof(Elf64_Sym) != 0) return fail(".dynsym size is not a whole number of entries");
  const uint64_t symbol_count = dynsym->sh_size / sizeof(Elf64_Sym);
  if (!range_fits(image, dynsym->sh_offset, symbol_count, sizeof(Elf64_Sym))) return fail(".dynsym out of the file");
  if (dynsym->sh_link >= section_count) return fail(".dynsym names a string table that does not exist");

  const Elf64_Shdr strtab = section(dynsym->sh_link);
  if (strtab.sh_type != SHT_STRTAB) return fail(".dynsym string table has the wrong type");
  if (!range_fits(image, strtab.sh_offset, strtab.sh_size, 1)) return fail("string table out of the file");
  const char* strings = reinterpret_cast<const char*>(image.data() + strtab.sh_offset);

  std::vector<std::string> names;
  // Entry 0 is the reserved undefined symbol.
  for (uint64_t i = 1; i < symbol_count; ++i) {
    const Elf64_Sym sym = *read_at<Elf64_Sym>(image, dynsym->sh_offset + i * sizeof(Elf64_Sym));
    const unsigned bind = ELF64_ST_BIND(sym.st_info);
    if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
    if (sym.st_shndx == SHN_UNDEF) continue;
    if (sym.st_name >= strtab.sh_size) return fail("symbol name out of the string table");
    const char* name = strings + sym.st_name;
    const size_t room = strtab.sh_size - sym.st_name;
    const size_t length = strnlen(name, room);
    if (length == room) return fail("symbol name not terminated");
    names.emplace_back(name, length);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> exported_dynamic_symbols(const std::string& path) {
  // One read of the whole file: the sanitizer build's module with its debug
  // information is hundreds of megabytes, which a byte-wise stream iterator
  // took over a minute to copy.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return make_error(path + ": cannot open");
  const std::streamoff size = file.tellg();
  if (size < 0) return make_error(path + ": cannot tell its size");
  std::vector<unsigned char> image(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(image.data()), size)) return make_error(path + ": read error");
  return exported_dynamic_symbols_of(image, path);
}

}  // namespace orvane::testhost
