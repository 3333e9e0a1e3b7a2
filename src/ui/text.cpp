#include "ui/text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane::ui {
namespace {

// Beyond this many cached layouts the least recently used half goes.
constexpr size_t kCacheLimit = 4096;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t key_hash(std::string_view text, const TextParams& p) {
  uint64_t h = std::hash<std::string_view>{}(text);
  h = mix(h, std::bit_cast<uint32_t>(p.size));
  h = mix(h, std::bit_cast<uint32_t>(p.line_height));
  h = mix(h, std::bit_cast<uint32_t>(p.wrap_width));
  h = mix(h, static_cast<uint64_t>(p.align));
  h = mix(h, (p.font.bold ? 1u : 0u) | (p.font.monospace ? 2u : 0u));
  if (p.font.family != nullptr) h = mix(h, std::hash<std::string_view>{}(p.font.family));
  return h;
}

// Decodes valid UTF-8.
template <typename F>
void for_each_code_point(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(cp);
    i += n;
  }
}

bool is_icon(const Font& f) { return f.family != nullptr && std::string_view(f.family) == kIconFamily; }

}  // namespace

struct TextEngine::Entry {
  std::string text;
  TextParams params;
  PangoLayout* layout = nullptr;
  PangoLayout* hinted = nullptr;  // made on the first draw at scale 1
  Size size;
  uint64_t last_use = 0;
  ~Entry() {
    if (layout != nullptr) g_object_unref(layout);
    if (hinted != nullptr) g_object_unref(hinted);
  }
};

namespace {

// The embedded fonts as files that fontconfig, HarfBuzz and FreeType can
// open by name (anonymous in-memory files of this process), and the one
// fontconfig configuration of every window thread: the system's
// configuration and fonts (honouring FONTCONFIG_FILE) for the fallback, and
// the embedded fonts under a family name of their own, so that an installed
// DejaVu of another version, or none at all, never changes the text. Made by
// the first editor and kept until release_ui_fonts.
struct UiFonts {
  std::mutex lock;
  FcConfig* config = nullptr;
  std::vector<int> descriptors;
};

UiFonts& ui_fonts() {
  static UiFonts fonts;
  return fonts;
}

// The file's path, or empty when it cannot be made. Cairo keeps the fonts it
// opened by path after their last user has gone and finds them again by the
// path text; descriptor numbers come back after a release, so the bold face
// is named with "./" in its path: a path text then always names the same
// face, whichever numbers a later editor's files get.
std::string embedded_font_path(UiFonts& fonts, std::string_view data, bool bold) {
  const int fd = memfd_create("orvane-ui-font", MFD_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      close(fd);
      return {};
    }
    done += static_cast<size_t>(n);
  }
  fonts.descriptors.push_back(fd);
  return (bold ? "/proc/self/fd/./" : "/proc/self/fd/") + std::to_string(fd);
}

FcConfig* ui_font_config() {
  UiFonts& fonts = ui_fonts();
  std::lock_guard guard(fonts.lock);
  if (fonts.config != nullptr) return fonts.config;
  FcConfig* c = FcConfigCreate();
  if (c == nullptr) return c;
  FcConfigParseAndLoad(c, nullptr, FcFalse);
  const std::string regular = embedded_font_path(fonts, ui_font_data(false), false);
  const std::string bold = embedded_font_path(fonts, ui_font_data(true), true);
  // Renames the embedded faces as fontconfig scans them.
  const std::string rules =
      "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
      "<match target=\"scan\"><test name=\"file\" compare=\"contains\"><string>/proc/self/fd/</string></test>"
      "<edit name=\"family\" mode=\"assign_replace\" binding=\"strong\"><string>" +
      std::string(kDefaultFamily) +
      "</string></edit></match>"
      "<match target=\"pattern\"><test name=\"family\"><string>DejaVu Sans</string></test>"
      "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>" +
      std::string(kDefaultFamily) + "</string></edit></match></fontconfig>";
  FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
  FcConfigBuildFonts(c);
  for (const auto& path : {regular, bold})
    if (!path.empty()) FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(path.c_str()));
  fonts.config = c;
  return c;
}

PangoContext* make_context(PangoFontMap* map, cairo_hint_style_t hinting) {
  PangoContext* context = pango_font_map_create_context(map);
  // Unhinted metrics: a layout measures the same at every scale factor, so one
  // layout serves measurement and drawing at any scale. The outlines may be
  // hinted (at scale 1, where small text would blur otherwise): that moves no
  // glyph, it only fits stems and heights to the pixel grid.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, hinting);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

}  // namespace

struct TextEngine::IconFont {
  cairo_font_face_t* cairo_face = nullptr;  // a reference to the shared face
  std::vector<cairo_glyph_t> glyphs;        // scratch

  ~IconFont() {
    if (cairo_face != nullptr) cairo_font_face_destroy(cairo_face);
  }
};

namespace {

// The icon font of every window thread: one FreeType face over the embedded
// bytes and one cairo font face on it, made at first use and kept for the
// process. Cairo finds scaled fonts by their font face and keeps up to 256
// released ones for reuse; with a face per window each closed window left its
// scaled fonts, and through them its face and FreeType library, in that cache,
// where no later window could use them. With one face a new window finds the
// scaled fonts the last one left.
//
// A FreeType face is not safe to use from several threads: cairo locks it for
// its own use, and the character map is read once here, so no thread touches
// the face outside cairo.
struct IconFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairo_face = nullptr;
  std::vector<std::pair<char32_t, uint32_t>> glyph_of;  // by code point, sorted

  uint32_t glyph(char32_t cp) const {
    const auto it = std::lower_bound(glyph_of.begin(), glyph_of.end(), std::pair<char32_t, uint32_t>{cp, 0});
    return it != glyph_of.end() && it->first == cp ? it->second : 0;
  }
};

const IconFace& icon_face() {
  static const IconFace shared = [] {
    IconFace f;
    const std::string_view data = icon_font_data();
    if (FT_Init_FreeType(&f.library) != 0) return IconFace{};
    if (FT_New_Memory_Face(f.library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                           0, &f.face) != 0) {
      FT_Done_FreeType(f.library);
      return IconFace{};
    }
    FT_UInt index = 0;
    for (FT_ULong cp = FT_Get_First_Char(f.face, &index); index != 0; cp = FT_Get_Next_Char(f.face, cp, &index))
      f.glyph_of.emplace_back(static_cast<char32_t>(cp), index);
    std::sort(f.glyph_of.begin(), f.glyph_of.end());
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(f.face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      FT_Done_Face(f.face);
      FT_Done_FreeType(f.library);
      return IconFace{};
    }
    f.cairo_face = face;
    return f;
  }();
  return shared;
}

}  // namespace

TextEngine::TextEngine() {
  PangoFontMap* map = pango_cairo_font_map_new();
  font_map_ = map;
  if (FcConfig* config = ui_font_config(); config != nullptr && PANGO_IS_FC_FONT_MAP(map)) {
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  }
  context_ = make_context(map, CAIRO_HINT_STYLE_NONE);
  hinted_context_ = make_context(map, CAIRO_HINT_STYLE_SLIGHT);

  icons_ = std::make_unique<IconFont>();
  if (cairo_font_face_t* face = icon_face().cairo_face; face != nullptr)
    icons_->cairo_face = cairo_font_face_reference(face);
}

TextEngine::~TextEngine() {
  cache_.clear();
  icons_.reset();
  if (context_ != nullptr) g_object_unref(static_cast<PangoContext*>(context_));
  if (hinted_context_ != nullptr) g_object_unref(static_cast<PangoContext*>(hinted_context_));
  if (font_map_ != nullptr) g_object_unref(static_cast<PangoFontMap*>(font_map_));
}

void release_ui_fonts() {
  UiFonts& fonts = ui_fonts();
  std::lock_guard guard(fonts.lock);
  // A font map still alive holds a reference of its own to the configuration.
  if (fonts.config != nullptr) FcConfigDestroy(fonts.config);
  fonts.config = nullptr;
  for (const int fd : fonts.descriptors) close(fd);
  fonts.descriptors.clear();
}

bool TextEngine::has_icon_font() const { return icons_ && icons_->cairo_face != nullptr; }

// A layout of `text` with `params` in `context`.
PangoLayout* TextEngine::make_layout(void* context, std::string_view text, const TextParams& params) {
  PangoLayout* layout = pango_layout_new(static_cast<PangoContext*>(context));
  PangoFontDescription* desc = pango_font_description_new();
  const char* family = params.font.family;
  if (family == nullptr) family = params.font.monospace ? "DejaVu Sans Mono" : kDefaultFamily;
  pango_font_description_set_family(desc, family);
  pango_font_description_set_weight(desc, params.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, std::max(0.0f, params.size) * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  PangoAttrList* attrs = pango_attr_list_new();
  const float line = params.size * params.line_height;
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(line * PANGO_SCALE))));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (std::isfinite(params.wrap_width) && params.wrap_width >= 0.0f) {
    pango_layout_set_width(layout, static_cast<int>(std::lround(params.wrap_width * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, params.align == TextAlign::Center ? PANGO_ALIGN_CENTER
                                       : params.align == TextAlign::End  ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
  }
  return layout;
}

TextEngine::Entry& TextEngine::layout_for(std::string_view text, const TextParams& params) {
  const uint64_t h = key_hash(text, params);
  ++use_counter_;
  auto [first, last] = cache_.equal_range(h);
  for (auto it = first; it != last; ++it) {
    Entry& e = *it->second;
    if (e.text == text && e.params == params) {
      e.last_use = use_counter_;
      return e;
    }
  }
  if (cache_.size() >= kCacheLimit) {
    // Drop the entries used least recently: those older than the median use.
    std::vector<uint64_t> uses;
    uses.reserve(cache_.size());
    for (auto& [k, e] : cache_) uses.push_back(e->last_use);
    std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
    const uint64_t median = uses[uses.size() / 2];
    for (auto it = cache_.begin(); it != cache_.end();) {
      it = it->second->last_use <= median ? cache_.erase(it) : std::next(it);
    }
  }

  auto entry = std::make_unique<Entry>();
  entry->text = std::string(text);
  entry->params = params;
  entry->last_use = use_counter_;
  PangoLayout* layout = make_layout(context_, entry->text, params);
  entry->layout = layout;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  entry->size = Size{static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
  ++shaped_;
  Entry& ref = *entry;
  cache_.emplace(h, std::move(entry));
  return ref;
}

Size TextEngine::icon_measure(std::string_view text, const TextParams& params) {
  if (!has_icon_font()) return {0.0f, params.size * params.line_height};
  cairo_matrix_t font_matrix, ctm;
  cairo_matrix_init_scale(&font_matrix, params.size, params.size);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* font = cairo_scaled_font_create(icons_->cairo_face, &font_matrix, &ctm, options);
  cairo_font_options_destroy(options);
  double width = 0.0;
  for_each_code_point(text, [&](char32_t cp) {
    cairo_glyph_t g{icon_face().glyph(cp), 0.0, 0.0};
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(font, &g, 1, &ext);
    width += ext.x_advance;
  });
  cairo_scaled_font_destroy(font);
  return {static_cast<float>(width), params.size * params.line_height};
}

void TextEngine::icon_draw(cairo_t* cr, std::string_view text, const TextParams& params) {
  if (!has_icon_font()) return;
  cairo_set_font_face(cr, icons_->cairo_face);
  cairo_set_font_size(cr, params.size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double line = params.size * params.line_height;
  const double baseline = (line - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
  auto& glyphs = icons_->glyphs;
  glyphs.clear();
  double x = 0.0;
  if (std::isfinite(params.wrap_width) && params.align != TextAlign::Start) {
    const float w = icon_measure(text, params).width;
    x = params.align == TextAlign::Center ? (params.wrap_width - w) / 2.0 : params.wrap_width - w;
  }
  for_each_code_point(text, [&](char32_t cp) {
    cairo_glyph_t g{icon_face().glyph(cp), x, baseline};
    cairo_text_extents_t ext;
    cairo_glyph_extents(cr, &g, 1, &ext);
    glyphs.push_back(g);
    x += ext.x_advance;
  });
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

Size TextEngine::measure(std::string_view text, const TextParams& params) {
  if (!is_valid_utf8(text)) {
    repaired_ = to_valid_utf8(text);
    text = repaired_;
  }
  if (is_icon(params.font)) return icon_measure(text, params);
  return layout_for(text, params).size;
}

void TextEngine::draw(cairo_t* cr, std::string_view text, const TextParams& params, Color color) {
  if (!is_valid_utf8(text)) {
    repaired_ = to_valid_utf8(text);
    text = repaired_;
  }
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  if (is_icon(params.font)) {
    icon_draw(cr, text, params);
    return;
  }
  Entry& e = layout_for(text, params);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  PangoLayout* layout = e.layout;
  if (m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0) {
    // At scale 1 the hinted outlines keep small text sharp; the layout's
    // metrics, and so every position, are those of the unhinted one.
    if (e.hinted == nullptr) e.hinted = make_layout(hinted_context_, e.text, e.params);
    layout = e.hinted;
  }
  cairo_move_to(cr, 0.0, 0.0);
  pango_cairo_show_layout(cr, layout);
}

void TextEngine::set_antialiasing(bool on) {
  auto* context = static_cast<PangoContext*>(context_);
  const cairo_font_options_t* current = pango_cairo_context_get_font_options(context);
  cairo_font_options_t* options = current != nullptr ? cairo_font_options_copy(current) : cairo_font_options_create();
  cairo_font_options_set_antialias(options, on ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_changed(context);
  cache_.clear();  // layouts made under the old options
}

}  // namespace orvane::ui
