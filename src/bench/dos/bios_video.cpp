// The BIOS video services (INT 10h) on the modelled colour text adapter.
#include <algorithm>

#include "bench/dos/dos.h"
#include "platform/platform.h"

namespace {

bench::Video& video() { return bench::Dos::current().pc().video(); }

}  // namespace

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col) { video().set_cursor(page, row, col); }

void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* col)
{
    const auto c = video().cursor(page);
    *row = c.row;
    *col = c.col;
}

void bios_set_display_page(uint8_t page) { video().set_active_page(page); }
uint8_t bios_display_page() { return uint8_t(video().active_page()); }

void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right)
{
    video().scroll_up(lines, attribute, top, left, bottom, right);
}

void bios_read_char_attr(uint8_t page, uint8_t* ch, uint8_t* attribute)
{
    // A cursor parked past the page reads the last cell of its row or column.
    const auto c = video().cursor(page);
    const auto cell =
        video().cell(page, std::min<int>(c.row, bench::Video::rows - 1), std::min<int>(c.col, bench::Video::cols - 1));
    *ch = cell.ch;
    *attribute = cell.attr;
}

void bios_write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute, uint16_t count)
{
    video().write_char_attr(page, ch, attribute, count);
}

void bios_teletype(uint8_t page, uint8_t ch)
{
    bench::Dos& dos = bench::Dos::current();
    dos.pc().video().teletype(page, ch);
    dos.host().activity();
}
