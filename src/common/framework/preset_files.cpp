#include "common/framework/preset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/user_dirs.h"
#include "common/base/utf8.h"
#include "common/base/json.h"
#include "common/framework/json_state.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = "opreset";

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// The largest preset file read: far above any plug-in's state, far below
// what would strain memory.
constexpr uint64_t kMaxPresetBytes = uint64_t{16} << 20;

Result<std::optional<std::string>> read_name(const json::Value& v) {
  if (v.type == json::Type::Null) return std::optional<std::string>{};
  Result<std::string> s = json::as_string(v, "a string");
  if (!s) return Error{s.error()};
  return std::optional<std::string>{std::move(*s)};
}

Result<uint32_t> read_version(const json::Value& v) {
  Result<uint64_t> n = json::as_u64(v, "u32");
  if (!n) return Error{n.error()};
  if (*n > UINT32_MAX) {
    return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected u32", v.pos);
  }
  return static_cast<uint32_t>(*n);
}

// The envelope's members; "state" goes to read_state.
Result<PresetHeader> read_envelope(const json::Value& v, const PresetStateReader& read_state) {
  PresetHeader env;
  if (v.type == json::Type::Array) {
    if (v.array.size() != 4) {
      return json::error_at(
          "invalid length " + std::to_string(v.array.size()) + ", expected struct PresetEnvelope with 4 elements",
          v.pos);
    }
    Result<std::string> format = json::as_string(v.array[0], "a string");
    if (!format) return Error{format.error()};
    Result<uint32_t> version = read_version(v.array[1]);
    if (!version) return Error{version.error()};
    Result<std::optional<std::string>> name = read_name(v.array[2]);
    if (!name) return Error{name.error()};
    Result<void> state = read_state(v.array[3]);
    if (!state) return Error{state.error()};
    return PresetHeader{std::move(*format), *version, std::move(*name)};
  }
  if (v.type != json::Type::Object) return json::type_error(v, "struct PresetEnvelope");

  bool have_format = false, have_version = false, have_name = false, have_state = false;
  for (const json::Member& m : v.object) {
    if (m.first == "format") {
      if (have_format) return json::duplicate_field("format", m.second.pos);
      Result<std::string> s = json::as_string(m.second, "a string");
      if (!s) return Error{s.error()};
      env.format = std::move(*s);
      have_format = true;
    } else if (m.first == "version") {
      if (have_version) return json::duplicate_field("version", m.second.pos);
      Result<uint32_t> n = read_version(m.second);
      if (!n) return Error{n.error()};
      env.version = *n;
      have_version = true;
    } else if (m.first == "name") {
      if (have_name) return json::duplicate_field("name", m.second.pos);
      Result<std::optional<std::string>> n = read_name(m.second);
      if (!n) return Error{n.error()};
      env.name = std::move(*n);
      have_name = true;
    } else if (m.first == "state") {
      if (have_state) return json::duplicate_field("state", m.second.pos);
      Result<void> s = read_state(m.second);
      if (!s) return Error{s.error()};
      have_state = true;
    }
  }
  if (!have_format) return json::missing_field("format", v.pos);
  if (!have_version) return json::missing_field("version", v.pos);
  if (!have_state) return json::missing_field("state", v.pos);
  return env;
}

// The plain parameter map of the framework's own presets.
PresetStateReader param_map_reader(ParamMap& out) {
  return [&out](const json::Value& v) -> Result<void> {
    Result<ParamMap> map = deserialize_plain_param_map(v);
    if (!map) return Error{map.error()};
    out = std::move(*map);
    return {};
  };
}

PresetEnvelope with_state(PresetHeader header, ParamMap state) {
  return PresetEnvelope{std::move(header.format), header.version, std::move(header.name), std::move(state)};
}

}  // namespace

// The base layer's rule (user_dirs.h, which also defines user_config_dir),
// kept under this name for its callers.
std::optional<fs::path> user_xdg_dir(const char* variable, const char* home_subdir) {
  return user_base_dir(variable, home_subdir);
}

std::string preset_format_tag(std::string_view preset_key) {
  std::string tag = "orvane-";
  tag += preset_key;
  tag += "-preset";
  return tag;
}

fs::path preset_dir(std::string_view preset_key) {
  const std::optional<fs::path> config = user_config_dir();
  fs::path dir = (config ? *config : fs::path("~")) / "orvane" / "presets" / std::string(preset_key);
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path preset_path(std::string_view preset_key, std::string_view name) {
  std::string file(name);
  file += '.';
  file += kExtension;
  return preset_dir(preset_key) / file;
}

std::vector<std::string> list_presets(std::string_view preset_key) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(preset_dir(preset_key), ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string file = it->path().filename().native();
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;  // no extension
    const std::string_view stem = std::string_view(file).substr(0, dot);
    if (std::string_view(file).substr(dot + 1) != kExtension || !is_valid_utf8(stem)) continue;
    names.emplace_back(stem);
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

std::string sanitize_preset_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const Utf8Step step = decode_utf8(name, i);
    const char32_t c = step.code_point;
    const bool keep = step.valid && (c == ' ' || c == '-' || c == '_' || is_unicode_alphanumeric(c));
    if (keep) {
      out.append(name.substr(i, step.length));
    } else {
      out += '_';
    }
    i += step.length;
  }
  return out;
}

Result<PresetEnvelope> parse_preset_text(std::string_view text, std::string_view where) {
  ParamMap state;
  Result<PresetHeader> header = parse_preset_text_with(text, where, param_map_reader(state));
  if (!header) return Error{header.error()};
  return with_state(std::move(*header), std::move(state));
}

Result<PresetHeader> parse_preset_text_with(std::string_view text, std::string_view where,
                                            const PresetStateReader& read_state) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return make_error("failed to parse " + std::string(where) + ": " + doc.error());
  Result<PresetHeader> env = read_envelope(*doc, read_state);
  if (!env) return make_error("failed to parse " + std::string(where) + ": " + env.error());
  return env;
}

Result<PresetEnvelope> read_preset_file(const fs::path& path, std::string_view expected_format) {
  // Opened without blocking and refused unless regular: a FIFO named like a
  // preset must not hold the window or the host.
  Result<std::string> text = read_regular_file(path, kMaxPresetBytes);
  if (!text) return make_error("failed to read " + path_text(path) + ": " + text.error());
  return read_preset_text(*text, expected_format, path_text(path));
}

Result<PresetEnvelope> read_preset_text(std::string_view text, std::string_view expected_format,
                                        std::string_view where) {
  ParamMap state;
  Result<PresetHeader> header = read_preset_text_with(text, expected_format, where, param_map_reader(state));
  if (!header) return Error{header.error()};
  return with_state(std::move(*header), std::move(state));
}

Result<PresetHeader> read_preset_text_with(std::string_view text, std::string_view expected_format,
                                           std::string_view where, const PresetStateReader& read_state) {
  if (!is_valid_utf8(text)) {
    return make_error("failed to read " + std::string(where) + ": stream did not contain valid UTF-8");
  }
  Result<PresetHeader> env = parse_preset_text_with(text, where, read_state);
  if (!env) return env;
  if (env->format != expected_format) {
    return make_error("unsupported preset format '" + env->format + "': expected '" + std::string(expected_format) +
                      "'");
  }
  if (env->version > 1) {
    return make_error("unsupported preset version " + std::to_string(env->version) + ": current version is 1");
  }
  return env;
}

std::string preset_file_text_with(std::string_view format, const std::optional<std::string>& name,
                                  const std::function<void(json::Writer&)>& write_state) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  w.key("format");
  w.string(format);
  w.key("version");
  w.unsigned_integer(1);
  if (name) {
    w.key("name");
    w.string(*name);
  }
  w.key("state");
  write_state(w);
  w.end_object();
  return out;
}

std::string preset_file_text(std::string_view format, const std::optional<std::string>& name, const ParamMap& state) {
  return preset_file_text_with(format, name, [&](json::Writer& w) {
    w.begin_object();
    for (const auto& [param, value] : state) {
      w.key(param);
      w.number(value);
    }
    w.end_object();
  });
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view bytes, unsigned mode) {
  static std::atomic<uint64_t> counter{0};
  fs::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  // 0666 before the umask, like a plain create, unless the caller asks less.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return make_error(os_error_text(errno));
  auto fail = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return make_error(os_error_text(err));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return make_error(os_error_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return make_error(os_error_text(err));
  }
  // Make the rename itself durable.
  if (const int dir =
          ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> write_preset_file(const fs::path& path, std::string_view format, const std::optional<std::string>& name,
                               const ParamMap& state) {
  const std::string text = preset_file_text(format, name, state);
  Result<void> written = replace_file_atomically(path, text);
  if (!written) return make_error("failed to write " + path_text(path) + ": " + written.error());
  return {};
}

}  // namespace orvane
