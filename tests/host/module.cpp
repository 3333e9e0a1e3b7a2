#include "host/module.h"

#include <dlfcn.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <unistd.h>

#include <cstring>

namespace orvane::testhost {
namespace {

std::string current_executable() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// An entry a host may use: a 1.x version and all three functions present.
Result<void> check_entry(const clap_plugin_entry_t* entry, const std::string& path) {
  if (entry == nullptr) return make_error(path + ": clap_entry is null");
  if (entry->clap_version.major < 1)
    return make_error(path + ": clap_entry has CLAP version " + std::to_string(entry->clap_version.major) + "." +
                      std::to_string(entry->clap_version.minor));
  if (entry->init == nullptr || entry->deinit == nullptr || entry->get_factory == nullptr)
    return make_error(path + ": clap_entry has a null function");
  return {};
}

}  // namespace

Result<std::unique_ptr<Module>> Module::load(const std::string& path) {
  // RTLD_NODELETE keeps the module and the libraries it pulls in (the audio
  // decoder's among them) mapped after dlclose: their one-time initialisation
  // allocations then stay reachable instead of being reported as leaks of
  // libraries that are gone. The module's own deinit still runs.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    return make_error(path + ": dlopen failed: " + (why != nullptr ? why : "unknown error"));
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
  if (auto ok = check_entry(entry, path); !ok) {
    dlclose(handle);
    return make_error(ok.error());
  }
  if (!entry->init(path.c_str())) {
    dlclose(handle);
    return make_error(path + ": clap_entry.init returned false");
  }
  return std::unique_ptr<Module>(new Module(handle, entry, path));
}

Result<std::unique_ptr<Module>> Module::from_entry(const clap_plugin_entry_t* entry, std::string path) {
  if (path.empty()) path = current_executable();
  if (auto ok = check_entry(entry, path); !ok) return make_error(ok.error());
  if (!entry->init(path.c_str())) return make_error(path + ": clap_entry.init returned false");
  return std::unique_ptr<Module>(new Module(nullptr, entry, std::move(path)));
}

Module::~Module() {
  entry_->deinit();
  if (handle_ != nullptr) dlclose(handle_);
}

const clap_plugin_factory_t* Module::factory() const {
  return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

std::vector<const clap_plugin_descriptor_t*> Module::descriptors() const {
  std::vector<const clap_plugin_descriptor_t*> result;
  const clap_plugin_factory_t* f = factory();
  if (f == nullptr || f->get_plugin_count == nullptr || f->get_plugin_descriptor == nullptr) return result;
  const uint32_t count = f->get_plugin_count(f);
  for (uint32_t i = 0; i < count; ++i) result.push_back(f->get_plugin_descriptor(f, i));
  return result;
}

void* Module::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void keep_ffmpeg_loaded() {
  for (const char* soname :
       {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)})
    dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // absent: nothing to keep
}

}  // namespace orvane::testhost
