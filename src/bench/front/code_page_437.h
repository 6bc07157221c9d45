// Code page 437, the PC's character set, as a terminal shows it.
//
//   cp437_unicode(ch)  the character as Unicode; 00h and the bell (07h) are
//                      blanks, as is FFh, the non-breaking space
//   cp437_line_set(ch) for the lines, shades and blocks (B0h-DFh), the
//                      letter of the terminal's line-drawing set (VT100's
//                      alternate characters, as curses' ACS_ names them) that
//                      comes closest; 0 for every other character
//   cp437_ascii(ch)    a plain ASCII stand-in for a terminal without UTF-8:
//                      lines as - | +, shades and blocks as #, '?' for the rest
//   page_text(video, utf8)  the visible page as the terminal's text: each
//                      row without its trailing blanks, ended by a line feed,
//                      the blank rows under the last used one left out
#pragma once

#include <cstdint>
#include <string>

#include "bench/pc/video.h"

namespace bench {

char32_t cp437_unicode(std::uint8_t ch);
char cp437_line_set(std::uint8_t ch);
char cp437_ascii(std::uint8_t ch);
std::string page_text(const Video& video, bool utf8);

}  // namespace bench
