// This process's resident memory as the kernel counts it, for tests that bound
// what one call may cost: the size now, and the peak since reset_peak().
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace orvane::testhost {

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); 0 when absent.
inline uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

inline uint64_t resident_bytes() { return status_bytes("VmRSS:"); }

// Starts a new peak (VmHWM) at the present resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak since reset_peak() above `before`, a resident size taken before it.
inline uint64_t peak_above(uint64_t before) {
  const uint64_t peak = status_bytes("VmHWM:");
  return peak > before ? peak - before : 0;
}

}  // namespace orvane::testhost
