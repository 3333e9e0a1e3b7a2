// A loaded CLAP module: the entry, initialised once, and its plug-in factory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "common/base/result.h"

namespace orvane::testhost {

// Owns one initialised clap_plugin_entry. Main thread only. Every Instance
// created from a Module must be destroyed before the Module, because the
// destructor calls the entry's deinit and, for a loaded file, dlclose.
class Module {
 public:
  // dlopens a .clap file (RTLD_NOW | RTLD_LOCAL), finds `clap_entry`, checks
  // its CLAP version and calls init(path). On any failure the file is closed
  // again and deinit is not called.
  static Result<std::unique_ptr<Module>> load(const std::string& path);

  // Wraps an entry linked into the running program (a test plug-in) and calls
  // init(path); `path` defaults to the running executable. The destructor
  // calls deinit; nothing is closed.
  static Result<std::unique_ptr<Module>> from_entry(const clap_plugin_entry_t* entry, std::string path = {});

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const clap_plugin_entry_t* entry() const { return entry_; }
  const std::string& path() const { return path_; }

  // The plug-in factory, asked of the entry on every call; null when the
  // module has none.
  const clap_plugin_factory_t* factory() const;

  // Every descriptor the factory lists, in factory order (null entries kept,
  // so a test can see them).
  std::vector<const clap_plugin_descriptor_t*> descriptors() const;

  // A symbol of a loaded file (dlsym on its handle); null for in-process
  // entries or when absent.
  void* symbol(const char* name) const;

 private:
  Module(void* handle, const clap_plugin_entry_t* entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}

  void* handle_;
  const clap_plugin_entry_t* entry_;
  std::string path_;
};

// Loads FFmpeg's libraries into the test process for good. A module that
// opens them to decode a file closes them at its last deinit; their own
// start-up allocations, still held by their globals, would then read as
// leaks at exit. Kept loaded, those globals stay.
void keep_ffmpeg_loaded();

}  // namespace orvane::testhost
