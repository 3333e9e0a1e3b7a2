// The UI's text font (DejaVu Sans, regular and bold), embedded as read-only
// data (third_party/dejavu): text looks the same on every machine, whatever
// fonts it has.
#include <cstddef>

#include "ui/text.h"

#if !defined(ORVANE_UI_FONT_TTF) || !defined(ORVANE_UI_FONT_BOLD_TTF)
#error "ORVANE_UI_FONT_TTF and ORVANE_UI_FONT_BOLD_TTF must name the font files"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".hidden orvane_ui_font_begin\n"
    ".hidden orvane_ui_font_end\n"
    ".hidden orvane_ui_font_bold_begin\n"
    ".hidden orvane_ui_font_bold_end\n"
    "orvane_ui_font_begin:\n"
    ".incbin \"" ORVANE_UI_FONT_TTF "\"\n"
    "orvane_ui_font_end:\n"
    ".balign 16\n"
    "orvane_ui_font_bold_begin:\n"
    ".incbin \"" ORVANE_UI_FONT_BOLD_TTF "\"\n"
    "orvane_ui_font_bold_end:\n"
    ".previous\n");

extern "C" const char orvane_ui_font_begin[];
extern "C" const char orvane_ui_font_end[];
extern "C" const char orvane_ui_font_bold_begin[];
extern "C" const char orvane_ui_font_bold_end[];

namespace orvane::ui {

std::string_view ui_font_data(bool bold) {
  if (bold) {
    return std::string_view(orvane_ui_font_bold_begin,
                            static_cast<size_t>(orvane_ui_font_bold_end - orvane_ui_font_bold_begin));
  }
  return std::string_view(orvane_ui_font_begin, static_cast<size_t>(orvane_ui_font_end - orvane_ui_font_begin));
}

}  // namespace orvane::ui
