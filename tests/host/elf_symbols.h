// Reads the dynamic symbol table of an ELF64 shared object, so a test can check
// what a module exports without running an external tool.
#pragma once

#include <string>
#include <vector>

#include "common/base/result.h"

namespace orvane::testhost {

// The names of the symbols the object defines and exports dynamically (global,
// weak or unique binding, defined in one of its sections), sorted. Symbols the
// object only imports are left out. Fails with a message on anything that is
// not a well-formed little-endian ELF64 file with a .dynsym section; every
// offset and size in the file is bounds-checked.
Result<std::vector<std::string>> exported_dynamic_symbols(const std::string& path);

// The same over bytes already in memory; `what` names them in error messages.
Result<std::vector<std::string>> exported_dynamic_symbols_of(const std::vector<unsigned char>& image,
                                                             const std::string& what);

}  // namespace orvane::testhost
