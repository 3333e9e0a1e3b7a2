// What every plug-in of the module tells hosts about where it comes from: one
// vendor spelling and one version, so hosts group and compare them alike.
#pragma once

namespace orvane {

inline constexpr const char* kModuleVendor = "Orvane";
inline constexpr const char* kModuleVersion = "0.1.0";

}  // namespace orvane
