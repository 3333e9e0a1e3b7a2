#include "plugins/sampler/formats/sfz_preprocess.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <vector>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {

namespace {

namespace fs = std::filesystem;

struct IncludeState {
  std::vector<fs::path> chain;  // canonical paths of the files being expanded
  std::size_t includes = 0;
  std::size_t* output_bytes = nullptr;  // across the whole parse
  const std::atomic<bool>* cancel = nullptr;
  std::size_t lines = 0;  // across the whole parse
};

SfzError error_at(std::string message, std::size_t line) {
  return SfzError{std::move(message), static_cast<uint32_t>(line), 1};
}

// "//" to the end of the line and "/* … */" removed; every character inside
// a block comment becomes one blank, its line breaks stay.
// A set `cancel`, looked at every 64 KiB, ends it with nothing.
std::optional<std::string> strip_comments(std::string_view text, const std::atomic<bool>* cancel) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t next_look = 0;
  while (i < text.size()) {
    if (i >= next_look) {
      if (load_cancelled(cancel)) return std::nullopt;
      next_look = i + (std::size_t{1} << 16);
    }
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i += 2;
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i += 2;
      while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (text[i] == '\n')
          out.push_back('\n');
        else if ((b & 0xC0) != 0x80)
          out.push_back(' ');  // one blank per character, not per byte
        ++i;
      }
      if (i < text.size()) i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

bool is_ident(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Substitutes defined names in one line. Only names of a defined length can
// match, so each identifier is looked up at those lengths alone and a long
// line costs time in proportion to its length.
void expand_line(std::string_view line, const SfzDefines& defines, std::string& out) {
  std::vector<std::size_t> lengths;  // of the defined names, longest first
  for (const auto& [name, value] : defines) lengths.push_back(name.size());
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '$') {
      std::size_t end = i + 1;
      while (end < line.size() && is_ident(line[end])) ++end;
      // The whole name, then shorter ones cut before an "_", at least 2 long.
      bool replaced = false;
      for (std::size_t len : lengths) {
        if (len > end - i || (len < 2 && len != end - i)) continue;
        if (len != end - i && line[i + len] != '_') continue;
        const auto it = defines.find(line.substr(i, len));
        if (it == defines.end()) continue;
        out += it->second;
        i += len;
        replaced = true;
        break;
      }
      if (!replaced) {
        out.push_back('$');
        ++i;
      }
      continue;
    }
    if (is_ascii_letter(c) || c == '_') {
      std::size_t end = i;
      while (end < line.size() && is_ident(line[end])) ++end;
      // The identifier, or else the first tail of it (starting at a letter
      // or "_") that is defined; the part before it is copied as it stands.
      std::size_t at = end;
      std::string_view value;
      for (std::size_t len : lengths) {
        if (len == 0 || len > end - i) continue;
        const std::size_t p = end - len;
        if (!(is_ascii_letter(line[p]) || line[p] == '_')) continue;
        const auto it = defines.find(line.substr(p, len));
        if (it == defines.end()) continue;
        at = p;
        value = it->second;
        break;
      }
      out.append(line.substr(i, at - i));
      if (at != end) out.append(value);
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
}

Result<std::string, SfzError> run(std::string_view text, const fs::path& base_dir, const fs::path& root_dir,
                                  SfzDefines& defines, IncludeState& state);

Result<std::string, SfzError> include_file(std::string_view path_text, std::size_t line_no, const fs::path& base_dir,
                                           const fs::path& root_dir, SfzDefines& defines, IncludeState& state) {
  const fs::path p(path_text);
  const fs::path first = p.is_absolute() ? p : base_dir / p;
  std::error_code ec;
  fs::path chosen = first;
  fs::path canonical = fs::canonical(first, ec);
  if (ec) {
    const fs::path second = p.is_absolute() ? p : root_dir / p;
    std::error_code ec2;
    fs::path c2 = fs::canonical(second, ec2);
    if (!ec2) {
      chosen = second;
      canonical = std::move(c2);
    } else {
      canonical.clear();
    }
  }
  if (!canonical.empty() && std::find(state.chain.begin(), state.chain.end(), canonical) != state.chain.end()) {
    return error_at("Failed to include " + to_valid_utf8(chosen.string()) + ": file includes itself", line_no);
  }
  if (state.chain.size() > kMaxIncludeDepth) {
    return error_at("Failed to include " + to_valid_utf8(chosen.string()) + ": includes nested deeper than " +
                        std::to_string(kMaxIncludeDepth) + " levels",
                    line_no);
  }
  if (++state.includes > kMaxIncludes) {
    return error_at("Failed to include " + to_valid_utf8(chosen.string()) + ": more than " +
                        std::to_string(kMaxIncludes) + " includes",
                    line_no);
  }
  Result<std::string> bytes = read_regular_file(chosen, kMaxExpandedBytes);
  if (!bytes) return error_at("Failed to include " + to_valid_utf8(chosen.string()) + ": " + bytes.error(), line_no);
  const fs::path parent = chosen.has_parent_path() ? chosen.parent_path() : base_dir;
  state.chain.push_back(canonical.empty() ? chosen : canonical);
  auto nested = run(*bytes, parent, root_dir, defines, state);
  state.chain.pop_back();
  return nested;
}

Result<std::string, SfzError> run(std::string_view text, const fs::path& base_dir, const fs::path& root_dir,
                                  SfzDefines& defines, IncludeState& state) {
  const std::optional<std::string> stripped = strip_comments(text, state.cancel);
  if (!stripped) return error_at(std::string(kLoadCancelled), 0);
  const std::string& clean = *stripped;
  std::string out;
  std::vector<uint8_t> conditions;  // 0 active, 1 inactive, 2 finished
  auto inactive = [&] { return std::any_of(conditions.begin(), conditions.end(), [](uint8_t s) { return s != 0; }); };
  std::size_t line_no = 0;
  std::size_t pos = 0;
  auto grow = [&](std::size_t before) -> bool {
    *state.output_bytes += out.size() - before;
    return *state.output_bytes <= kMaxExpandedBytes;
  };
  const std::string too_long = "expanded text longer than " + std::to_string(kMaxExpandedBytes >> 20) + " MiB";
  while (pos < clean.size()) {
    std::size_t nl = clean.find('\n', pos);
    const bool last = nl == std::string::npos;
    std::string_view line = std::string_view(clean).substr(pos, last ? std::string::npos : nl - pos);
    pos = last ? clean.size() : nl + 1;
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (++state.lines % 1024 == 0 && load_cancelled(state.cancel)) return error_at(std::string(kLoadCancelled), 0);
    const std::string_view trimmed = trim_unicode_white_space(line);
    if (!trimmed.empty() && trimmed.front() == '#') {
      const std::vector<std::string_view> words = split_words(trimmed.substr(1));
      if (words.empty()) continue;
      const std::string_view directive = words[0];
      if (directive == "if") {
        if (inactive()) {
          conditions.push_back(1);
          continue;
        }
        std::string_view word = words.size() > 1 ? trim_unicode_white_space(words[1]) : std::string_view{};
        if (!word.empty() && word.front() == '!') {
          const std::string_view name = trim_unicode_white_space(word.substr(1));
          conditions.push_back(defines.contains(name) ? 1 : 0);
        } else {
          conditions.push_back(defines.contains(word) ? 0 : 1);
        }
      } else if (directive == "else") {
        if (conditions.empty()) return error_at("#else without #if", line_no);
        conditions.back() = conditions.back() == 1 ? 0 : 2;
      } else if (directive == "end") {
        if (conditions.empty()) return error_at("#end without #if", line_no);
        conditions.pop_back();
      } else if (directive == "define") {
        if (inactive()) continue;
        if (words.size() < 2) return error_at("#define missing name", line_no);
        std::string value;
        for (std::size_t w = 2; w < words.size(); ++w) {
          if (w > 2) value.push_back(' ');
          value += words[w];
        }
        defines.insert_or_assign(std::string(words[1]), std::move(value));
      } else if (directive == "include") {
        if (inactive()) continue;
        if (words.size() < 2) return error_at("#include missing path", line_no);
        std::string joined;
        for (std::size_t w = 1; w < words.size(); ++w) {
          if (w > 1) joined.push_back(' ');
          joined += words[w];
        }
        std::string_view path = trim_unicode_white_space(joined);
        if (path.size() >= 2 &&
            ((path.front() == '<' && path.back() == '>') || (path.front() == '"' && path.back() == '"'))) {
          path = path.substr(1, path.size() - 2);
        }
        auto nested = include_file(path, line_no, base_dir, root_dir, defines, state);
        if (!nested) return nested.error();
        // The nested text was already counted against the cap.
        out += *nested;
        out.push_back('\n');
        *state.output_bytes += 1;
        if (*state.output_bytes > kMaxExpandedBytes) return error_at(too_long, line_no);
      }
      continue;
    }
    if (inactive()) continue;
    const std::size_t before = out.size();
    expand_line(line, defines, out);
    out.push_back('\n');
    if (!grow(before)) return error_at(too_long, line_no);
  }
  if (!conditions.empty()) return error_at("Unclosed #if block", line_no);
  return out;
}

}  // namespace

Result<std::string, SfzError> preprocess_sfz(std::string_view text, const fs::path& base_dir, const fs::path& root_dir,
                                             SfzDefines& defines, const std::optional<fs::path>& file,
                                             const std::atomic<bool>* cancel) {
  std::size_t output_bytes = 0;
  IncludeState state;
  state.output_bytes = &output_bytes;
  state.cancel = cancel;
  if (file) {
    std::error_code ec;
    fs::path canonical = fs::canonical(*file, ec);
    state.chain.push_back(ec ? *file : canonical);
  }
  return run(text, base_dir, root_dir, defines, state);
}

}  // namespace orvane::sampler::formats
