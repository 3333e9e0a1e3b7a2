#include "plugins/drums/xml_records.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane::drums {

std::string KitLoadError::text() const {
  switch (kind) {
    case Kind::Io: return "IO error: " + message;
    case Kind::Xml: return "XML parse error: " + message;
    case Kind::Invalid: break;
  }
  return "Invalid drumkit: " + message;
}

KitResult<std::string> read_xml_text(const std::string& path) {
  Result<std::string> bytes = read_regular_file(path, kMaxXmlBytes);
  if (!bytes) return KitLoadError::io(bytes.error());
  std::string_view view(*bytes);
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  return to_valid_utf8(view);
}

namespace {

std::string local_element_name(const char* name) {
  std::string_view n(name);
  const std::size_t colon = n.find(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

std::string local_attribute_name(const char* name) {
  std::string_view n(name);
  if (n == "xmlns" || n.starts_with("xmlns:") || n.starts_with("xml:")) return std::string(n);
  const std::size_t colon = n.find(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

struct TreeBuilder {
  XML_Parser parser = nullptr;
  XmlElement root;
  std::vector<XmlElement*> stack;
  bool root_done = false;
  std::string error;

  void fail(std::string message) {
    if (error.empty()) error = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<TreeBuilder*>(data);
    if (self->root_done || !self->error.empty()) return;
    if (self->stack.size() >= kMaxXmlDepth) {
      self->fail("nesting deeper than " + std::to_string(kMaxXmlDepth) + " levels at line " +
                 std::to_string(XML_GetCurrentLineNumber(self->parser)));
      return;
    }
    XmlElement* e = nullptr;
    if (self->stack.empty()) {
      e = &self->root;
    } else {
      self->stack.back()->children.emplace_back();
      e = &self->stack.back()->children.back();
    }
    e->name = local_element_name(name);
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2)
      e->attributes.emplace_back(local_attribute_name(a[0]), a[1]);
    self->stack.push_back(e);
  }

  static void on_end(void* data, const XML_Char*) {
    auto* self = static_cast<TreeBuilder*>(data);
    if (self->stack.empty()) return;
    self->stack.pop_back();
    if (self->stack.empty()) {
      // Whatever follows the root is not read, not even checked.
      self->root_done = true;
      XML_StopParser(self->parser, XML_FALSE);
    }
  }

  // Only the predefined entities and character references are known; an
  // entity a document declares for itself is refused rather than expanded.
  static void on_entity_decl(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* self = static_cast<TreeBuilder*>(data);
    self->fail(std::string("entity declarations are not supported (") + name + ")");
  }
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<XmlElement> parse_xml_document(std::string_view text, std::string_view record) {
  // Text where the root element should be is a value of the wrong type.
  const std::string_view start = trim_xml_space(text);
  if (!start.empty() && start.front() != '<') {
    return make_error(invalid_type_text(start.substr(0, start.find('<')), "struct " + std::string(record)));
  }
  TreeBuilder builder;
  // The text is UTF-8 whatever its declaration names.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return make_error("out of memory");
  builder.parser = parser;
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, &TreeBuilder::on_start, &TreeBuilder::on_end);
  XML_SetEntityDeclHandler(parser, &TreeBuilder::on_entity_decl);
  const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  std::string message;
  if (!builder.error.empty()) {
    message = builder.error;
  } else if (status != XML_STATUS_OK && !(builder.root_done && XML_GetErrorCode(parser) == XML_ERROR_ABORTED)) {
    message = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
              std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
  } else if (!builder.root_done) {
    message = "no element found";
  }
  XML_ParserFree(parser);
  if (!message.empty()) return make_error(std::move(message));
  return std::move(builder.root);
}

std::string escape_debug(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (len > 1 && i + len <= text.size() && is_valid_utf8(text.substr(i, len))) {
        out.append(text.substr(i, len));
        i += len;
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 16) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

std::string invalid_type_text(std::string_view value, std::string_view expected) {
  return "invalid type: string \"" + escape_debug(value) + "\", expected " + std::string(expected);
}

std::optional<uint64_t> parse_unsigned(std::string_view value, uint64_t max) {
  std::string_view s = trim_xml_space(value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (v > (max - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::optional<float> parse_f32(std::string_view value) {
  std::string_view s = trim_xml_space(value);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (lower == "nan") return std::numeric_limits<float>::quiet_NaN();
  // digits with an optional fraction (a point before or after them), then an
  // optional exponent
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  float f = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: an infinity; below it: zero.
    double d = 0.0;
    const auto [end2, ec2] = std::from_chars(s.data(), s.data() + s.size(), d);
    const bool huge = ec2 == std::errc::result_out_of_range
                          ? s.find_first_of("eE") != std::string_view::npos && s[s.find_first_of("eE") + 1] != '-'
                          : std::fabs(d) >= 1.0;
    f = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -f : f;
}

Result<std::optional<std::string>> RecordReader::attribute(std::string_view name) const {
  const std::pair<std::string, std::string>* found = nullptr;
  for (const auto& a : e_.attributes) {
    if (a.first != name) continue;
    if (found != nullptr) return make_error("duplicate field `@" + std::string(name) + "`");
    found = &a;
  }
  if (found == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>(found->second);
}

Result<std::string> RecordReader::text(std::string_view name) const {
  auto a = attribute(name);
  if (!a) return make_error(a.error());
  if (!*a) return make_error("missing field `@" + std::string(name) + "`");
  return std::move(**a);
}

Result<std::optional<std::string>> RecordReader::optional_text(std::string_view name) const { return attribute(name); }

namespace {
template <typename T>
Result<T> parse_attribute_unsigned(const RecordReader& r, std::string_view name, uint64_t max,
                                   std::string_view expected) {
  auto t = r.text(name);
  if (!t) return make_error(t.error());
  const std::optional<uint64_t> v = parse_unsigned(*t, max);
  if (!v) return make_error(invalid_type_text(*t, expected));
  return static_cast<T>(*v);
}
}  // namespace

Result<uint32_t> RecordReader::u32(std::string_view name) const {
  return parse_attribute_unsigned<uint32_t>(*this, name, std::numeric_limits<uint32_t>::max(), "u32");
}

Result<std::optional<uint32_t>> RecordReader::optional_u32(std::string_view name) const {
  auto a = attribute(name);
  if (!a) return make_error(a.error());
  if (!*a) return std::optional<uint32_t>{};
  const std::optional<uint64_t> v = parse_unsigned(**a, std::numeric_limits<uint32_t>::max());
  if (!v) return make_error(invalid_type_text(**a, "u32"));
  return std::optional<uint32_t>(static_cast<uint32_t>(*v));
}

Result<uint64_t> RecordReader::u64(std::string_view name) const {
  return parse_attribute_unsigned<uint64_t>(*this, name, std::numeric_limits<uint64_t>::max(), "usize");
}

Result<uint8_t> RecordReader::u8(std::string_view name) const {
  return parse_attribute_unsigned<uint8_t>(*this, name, 255, "u8");
}

Result<float> RecordReader::f32(std::string_view name) const {
  auto t = text(name);
  if (!t) return make_error(t.error());
  const std::optional<float> v = parse_f32(*t);
  if (!v) return make_error(invalid_type_text(*t, "f32"));
  return *v;
}

Result<const XmlElement*> RecordReader::child(std::string_view name) const {
  const XmlElement* found = nullptr;
  for (const XmlElement& c : e_.children) {
    if (c.name != name) continue;
    if (found != nullptr) return make_error("duplicate field `" + std::string(name) + "`");
    found = &c;
  }
  if (found == nullptr) return make_error("missing field `" + std::string(name) + "`");
  return found;
}

Result<std::vector<const XmlElement*>> RecordReader::list(std::string_view name) const {
  std::vector<const XmlElement*> out;
  bool ended = false;
  for (const XmlElement& c : e_.children) {
    if (c.name == name) {
      if (ended) return make_error("duplicate field `" + std::string(name) + "`");
      out.push_back(&c);
    } else if (!out.empty()) {
      ended = true;
    }
  }
  return out;
}

std::string join_kit_path(std::string_view base, std::string_view name) {
  if (name.starts_with('/')) return std::string(name);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

std::optional<std::string> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

}  // namespace orvane::drums
