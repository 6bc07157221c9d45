// The colour text adapter in 80 x 25 mode with its eight display pages, as
// the BIOS video services present it, and the console transcript.
//
//   set_cursor / cursor      per page
//   set_active_page / active_page
//   scroll_up(lines, attr, window)      service 06h on the active page
//   write_char_attr(page, ch, attr, n)  service 09h: at the cursor, which stays
//   cell(page, row, col)                character and attribute
//   teletype(page, ch)                  service 0Eh: BEL, BS, CR, LF, wrap, scroll
//   console_write(ch)                   DOS standard output on the active page:
//                                       '\n' as CR LF, tabs to the next stop of 8
// Teletype and console output are appended to the transcript byte for byte;
// cursor moves and clears are not.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bench {

class Video {
public:
    static constexpr int pages = 8;
    static constexpr int rows = 25;
    static constexpr int cols = 80;

    struct Cell {
        std::uint8_t ch = ' ';
        std::uint8_t attr = 0x07;
    };
    struct Cursor {
        std::uint8_t row = 0, col = 0;
    };

    void set_cursor(int page, int row, int col);
    Cursor cursor(int page) const { return cursor_[std::size_t(page & 7)]; }
    void set_active_page(int page);
    int active_page() const { return active_; }
    void scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
    void write_char_attr(int page, std::uint8_t ch, std::uint8_t attr, int count);
    Cell cell(int page, int row, int col) const { return page_[std::size_t(page & 7)][std::size_t(row * cols + col)]; }
    void teletype(int page, std::uint8_t ch);
    void console_write(std::uint8_t ch);

    const std::string& transcript() const { return transcript_; }
    int bells() const { return bells_; }
    // Rows of the visible page, trailing blanks removed, each ended by LF.
    std::string screen_text() const;
    std::string row_text(int page, int row) const;
    // Bumped by every change of what the visible page shows.
    std::uint64_t generation() const { return generation_; }

private:
    void put_glyph(int page, std::uint8_t ch);
    void line_feed(int page);
    void touch(int page);

    std::array<std::array<Cell, rows * cols>, pages> page_{};
    std::array<Cursor, pages> cursor_{};
    int active_ = 0;
    std::string transcript_;
    int bells_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace bench
