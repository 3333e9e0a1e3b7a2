// How the drum sampler reads its three XML files (kit, instrument, MIDI map)
// into records: one set of rules and one set of message texts for all of them.
//
// The text is read whole (a regular file only, opened without blocking, at
// most kMaxXmlBytes), a UTF-8 byte-order mark dropped and invalid UTF-8
// replaced by U+FFFD; expat checks the syntax and normalises attribute values
// (XML 1.0 rules for CDATA attributes; the five predefined entities and
// character references only). The document becomes a small element tree with
// namespace prefixes dropped from element and attribute names (except
// xmlns and the xml/xmlns prefixes); records read their fields from it:
// attributes named "@name", child elements by their name. Anything after the
// root's end tag is not read. Elements deeper than kMaxXmlDepth fail.
//
// Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane::drums {

inline constexpr std::size_t kMaxXmlBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxXmlDepth = 128;

// The failure of reading a kit, instrument or MIDI-map file.
struct KitLoadError {
  enum class Kind : uint8_t { Io, Xml, Invalid };
  Kind kind;
  std::string message;  // the payload

  static KitLoadError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static KitLoadError xml(std::string m) { return {Kind::Xml, std::move(m)}; }
  static KitLoadError invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
  // "IO error: {}", "XML parse error: {}" or "Invalid drumkit: {}".
  std::string text() const;
};

template <typename T>
using KitResult = Result<T, KitLoadError>;

// The file as text (see above). Io errors carry the system's text, "not a
// regular file" or "file too large".
KitResult<std::string> read_xml_text(const std::string& path);

// One element: its local name, its attributes (local names, normalised
// values, document order) and its child elements.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  bool has_text = false;  // non-blank character data directly inside
};

// The root element of a document; the error text is the XML reader's message
// or the invalid-type error expecting "struct {record}" when the document holds
// text where its root element should be.
Result<XmlElement> parse_xml_document(std::string_view text, std::string_view record);

// "invalid type: string \"{value}\", expected {expected}"
std::string invalid_type_text(std::string_view value, std::string_view expected);

// Text with double quotes, backslashes and control characters escaped by
// backslashes, and bytes that are not UTF-8 as \xNN.
std::string escape_debug(std::string_view text);

// Reads the fields of one record from its element. Every method gives the
// rule's message as its error.
class RecordReader {
 public:
  explicit RecordReader(const XmlElement& e) : e_(e) {}

  // An attribute field: "missing field `@n`" when required and absent,
  // "duplicate field `@n`" when two attributes give it.
  Result<std::string> text(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<uint32_t> u32(std::string_view name) const;
  Result<std::optional<uint32_t>> optional_u32(std::string_view name) const;
  Result<uint64_t> u64(std::string_view name) const;  // expected "usize"
  Result<uint8_t> u8(std::string_view name) const;
  Result<float> f32(std::string_view name) const;

  // A child record: "missing field `n`", "duplicate field `n`".
  Result<const XmlElement*> child(std::string_view name) const;
  // A list field: one run of consecutive elements of that name; a second run
  // is "duplicate field `n`". Absent: empty.
  Result<std::vector<const XmlElement*>> list(std::string_view name) const;

 private:
  Result<std::optional<std::string>> attribute(std::string_view name) const;
  const XmlElement& e_;
};

// Value kinds on a normalised attribute value (white space around removed
// first). Unsigned integers: optional "+", decimal digits, within range.
std::optional<uint64_t> parse_unsigned(std::string_view value, uint64_t max);
// A decimal number with optional sign, fraction and exponent, or inf,
// infinity, nan in any case with an optional sign; the nearest float,
// overflow to an infinity.
std::optional<float> parse_f32(std::string_view value);

// Joins a base path and a name as the kit files do: a name starting with "/"
// replaces the base; otherwise one "/" between them unless the base is empty
// or ends with "/".
std::string join_kit_path(std::string_view base, std::string_view name);

// The path without its last component: "" for a bare name; nullopt when there
// is none to remove (empty, or a root).
std::optional<std::string> parent_of(std::string_view path);

}  // namespace orvane::drums
