// The fonts the toolkit draws with, embedded as read-only data so that text
// looks the same on every machine, whatever fonts it has: the text face
// (DejaVu Sans, regular and bold, third_party/dejavu) and the "lucide" icon
// font (third_party/lucide).
#include <cstddef>

#include "ui/text.h"

#if !defined(ORVANE_LUCIDE_TTF) || !defined(ORVANE_UI_FONT_TTF) || !defined(ORVANE_UI_FONT_BOLD_TTF)
#error "ORVANE_LUCIDE_TTF, ORVANE_UI_FONT_TTF and ORVANE_UI_FONT_BOLD_TTF must name the font files"
#endif

// One file's bytes between two hidden symbols, name_begin and name_end.
#define ORVANE_EMBED_FILE(name, path) \
  ".balign 16\n"                      \
  ".hidden " #name                    \
  "_begin\n"                          \
  ".hidden " #name "_end\n" #name     \
  "_begin:\n"                         \
  ".incbin \"" path "\"\n" #name "_end:\n"

__asm__(".section .rodata\n"                                             //
        ORVANE_EMBED_FILE(orvane_lucide_ttf, ORVANE_LUCIDE_TTF)          //
        ORVANE_EMBED_FILE(orvane_ui_font, ORVANE_UI_FONT_TTF)            //
        ORVANE_EMBED_FILE(orvane_ui_font_bold, ORVANE_UI_FONT_BOLD_TTF)  //
        ".previous\n");

extern "C" const char orvane_lucide_ttf_begin[];
extern "C" const char orvane_lucide_ttf_end[];
extern "C" const char orvane_ui_font_begin[];
extern "C" const char orvane_ui_font_end[];
extern "C" const char orvane_ui_font_bold_begin[];
extern "C" const char orvane_ui_font_bold_end[];

namespace orvane::ui {
namespace {

std::string_view bytes_between(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

std::string_view icon_font_data() { return bytes_between(orvane_lucide_ttf_begin, orvane_lucide_ttf_end); }

std::string_view ui_font_data(bool bold) {
  return bold ? bytes_between(orvane_ui_font_bold_begin, orvane_ui_font_bold_end)
              : bytes_between(orvane_ui_font_begin, orvane_ui_font_end);
}

}  // namespace orvane::ui
