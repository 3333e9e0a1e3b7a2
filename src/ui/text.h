// Text for one window thread: shaping and measuring through Pango (the
// embedded DejaVu Sans by default, the system's fonts through fontconfig only
// as the fallback for characters it lacks) with a font map
// and context of this thread's own, layouts cached by text and settings, and
// the embedded "lucide" icon font drawn straight from memory through FreeType
// and cairo-ft (one face for the process, shared by every window thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/geometry.h"
#include "ui/primitive.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace orvane::ui {

struct TextParams {
  float size = 16.0f;
  float line_height = 1.3f;  // a factor of size
  Font font;
  float wrap_width = kInfinity;  // wrap at this width; infinite: one line per paragraph
  TextAlign align = TextAlign::Start;
  bool operator==(const TextParams&) const = default;
};

// The bytes of the "lucide" icon font embedded in the library.
std::string_view icon_font_data();
// The bytes of the UI's embedded text font, regular or bold.
std::string_view ui_font_data(bool bold);

// Closes the files of the embedded text fonts and frees their fontconfig
// configuration, when an editor made them. Only once no window thread is
// left (the library's last deinit); the next editor makes them again.
void release_ui_fonts();

class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // The size the text takes. Invalid UTF-8 is measured as its repaired form.
  Size measure(std::string_view text, const TextParams& params);
  // Draws the text with its box's top-left corner at the current origin of
  // `cr`, in the given colour.
  void draw(cairo_t* cr, std::string_view text, const TextParams& params, Color color);

  // How many layouts were shaped since the engine was made (shaping is the
  // cost the cache saves).
  uint64_t shaped() const { return shaped_; }
  // Whether the icon font could be loaded.
  bool has_icon_font() const;
  // Antialiased glyph edges (the default) or plain ones.
  void set_antialiasing(bool on);

 private:
  struct Entry;
  struct IconFont;
  Entry& layout_for(std::string_view text, const TextParams& params);
  static PangoLayout* make_layout(void* context, std::string_view text, const TextParams& params);
  Size icon_measure(std::string_view text, const TextParams& params);
  void icon_draw(cairo_t* cr, std::string_view text, const TextParams& params);

  void* font_map_ = nullptr;        // PangoFontMap
  void* context_ = nullptr;         // PangoContext
  void* hinted_context_ = nullptr;  // PangoContext for drawing at scale 1
  std::unordered_multimap<uint64_t, std::unique_ptr<Entry>> cache_;
  uint64_t use_counter_ = 0;
  uint64_t shaped_ = 0;
  std::unique_ptr<IconFont> icons_;
  std::string repaired_;  // scratch for invalid UTF-8
};

}  // namespace orvane::ui
