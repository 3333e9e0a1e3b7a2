// The "lucide" icon font, embedded as read-only data (third_party/lucide).
#include <cstddef>

#include "ui/text.h"

#ifndef ORVANE_LUCIDE_TTF
#error "ORVANE_LUCIDE_TTF must name the font file"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".hidden orvane_lucide_ttf_begin\n"
    ".hidden orvane_lucide_ttf_end\n"
    "orvane_lucide_ttf_begin:\n"
    ".incbin \"" ORVANE_LUCIDE_TTF "\"\n"
    "orvane_lucide_ttf_end:\n"
    ".previous\n");

extern "C" const char orvane_lucide_ttf_begin[];
extern "C" const char orvane_lucide_ttf_end[];

namespace orvane::ui {

std::string_view icon_font_data() {
  return std::string_view(orvane_lucide_ttf_begin, static_cast<size_t>(orvane_lucide_ttf_end - orvane_lucide_ttf_begin));
}

}  // namespace orvane::ui
