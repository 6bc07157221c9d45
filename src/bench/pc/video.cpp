/*
 * Holds the text pages with their cursors, the transcript, and a generation count that tells when
 * the visible page may have changed. console_write expands newline and tab itself and passes other
 * characters to teletype, which handles control codes and leaves printing, wrapping and scrolling
 * to put_glyph and line_feed. Those two do not raise the generation count, so their callers must
 * call touch afterwards.
 */
#include "bench/pc/video.h"

#include <algorithm>

namespace bench {

void Video::touch(int page)
{
    if ((page & 7) == active_)
        ++generation_;
}

void Video::set_cursor(int page, int row, int col)
{
    // The BIOS takes any position; one off the screen simply shows nothing.
    cursor_[std::size_t(page & 7)] = {std::uint8_t(std::clamp(row, 0, 255)), std::uint8_t(std::clamp(col, 0, 255))};
    touch(page);
}

void Video::set_active_page(int page)
{
    active_ = page & 7;
    ++generation_;
}

void Video::scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, rows - 1);
    right = std::min(right, cols - 1);
    if (top > bottom || left > right)
        return;
    auto& pg = page_[std::size_t(active_)];
    const int height = bottom - top + 1;
    // A count of zero or less, or of the window's height or more, blanks the whole window.
    if (lines <= 0 || lines >= height)
        lines = height;
    // Going down from the top reads each source row before it is overwritten. With lines = 2 and a
    // window of rows 0-9, row 0 takes row 2, and rows 8 and 9 are blanked.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            const int from = r + lines;
            pg[std::size_t(r * cols + c)] = from <= bottom ? pg[std::size_t(from * cols + c)] : Cell{' ', attr};
        }
    ++generation_;
}

void Video::write_char_attr(int page, std::uint8_t ch, std::uint8_t attr, int count)
{
    auto& pg = page_[std::size_t(page & 7)];
    const Cursor cur = cursor_[std::size_t(page & 7)];
    if (cur.row >= rows || cur.col >= cols)
        return;
    int pos = cur.row * cols + cur.col;
    // The run carries on across row ends and stops at the last cell: a count of 10 at row 24,
    // column 75 writes 5 cells.
    for (int i = 0; i < count && pos < rows * cols; ++i, ++pos)
        pg[std::size_t(pos)] = {ch, attr};
    touch(page);
}

void Video::line_feed(int page)
{
    Cursor& cur = cursor_[std::size_t(page & 7)];
    if (cur.row + 1 < rows) {
        ++cur.row;
        return;
    }
    auto& pg = page_[std::size_t(page & 7)];
    std::copy(pg.begin() + cols, pg.end(), pg.begin());
    std::fill(pg.end() - cols, pg.end(), Cell{' ', 0x07});
    cur.row = rows - 1;
}

void Video::put_glyph(int page, std::uint8_t ch)
{
    Cursor& cur = cursor_[std::size_t(page & 7)];
    // set_cursor may have left the cursor off the screen, so it is brought back before it indexes
    // a cell.
    if (cur.row >= rows)
        cur.row = rows - 1;
    if (cur.col >= cols) {
        cur.col = 0;
        line_feed(page);
    }
    // Teletype output keeps the attribute already in the cell.
    page_[std::size_t(page & 7)][std::size_t(cur.row * cols + cur.col)].ch = ch;
    // Filling column 79 wraps at once, so a line feed sent right after moves down a second row.
    if (++cur.col >= cols) {
        cur.col = 0;
        line_feed(page);
    }
}

void Video::teletype(int page, std::uint8_t ch)
{
    transcript_.push_back(char(ch));
    Cursor& cur = cursor_[std::size_t(page & 7)];
    switch (ch) {
    case 0x07: ++bells_; break;
    case 0x08:
        if (cur.col > 0)
            --cur.col;
        break;
    case 0x0D: cur.col = 0; break;
    case 0x0A: line_feed(page); break;
    default: put_glyph(page, ch);
    }
    touch(page);
}

void Video::console_write(std::uint8_t ch)
{
    const int page = active_;
    if (ch == '\n') {
        transcript_.push_back('\n');
        cursor_[std::size_t(page)].col = 0;
        line_feed(page);
        touch(page);
        return;
    }
    if (ch == '\t') {
        transcript_.push_back('\t');
        // At least one blank is written, so a tab at column 8 goes on to 16. Near the right edge
        // the wrap to column 0 ends the loop.
        do
            put_glyph(page, ' ');
        while (cursor_[std::size_t(page)].col % 8 != 0);
        touch(page);
        return;
    }
    teletype(page, ch);
}

std::string Video::row_text(int page, int row) const
{
    std::string line;
    for (int c = 0; c < cols; ++c) {
        const std::uint8_t ch = cell(page, row, c).ch;
        line.push_back(ch == 0 ? ' ' : char(ch));
    }
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string Video::screen_text() const
{
    std::string out;
    for (int r = 0; r < rows; ++r)
        out += row_text(active_, r) + "\n";
    return out;
}

}  // namespace bench
