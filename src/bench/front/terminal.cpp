#include "bench/front/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/front/bench_text.h"
#include "bench/front/code_page_437.h"
#include "bench/front/terminal_keys.h"
#include "bench/front/terminal_restore.h"

// Last, and without its pseudo-function macros (clear, move, timeout...), so
// that the standard library's members of those names stay usable.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bench {

namespace {

using HostClock = std::chrono::steady_clock;

// How often a busy program's poll points look at the terminal, in host time.
constexpr auto input_interval = std::chrono::milliseconds(5);
// At most about 30 frames a second.
constexpr auto frame_interval = std::chrono::milliseconds(33);
// Long enough for an escape sequence to arrive whole, short enough that
// Escape alone feels immediate.
constexpr int escape_delay_ms = 25;

constexpr int page_rows = Video::rows;
constexpr int page_cols = Video::cols;
constexpr int status_row = page_rows;

// Without a UTF-8 locale: the terminal's own line set, else plain ASCII.
chtype ascii_glyph(std::uint8_t ch)
{
    if (const char line = cp437_line_set(ch))
        return NCURSES_ACS(line);
    return chtype(std::uint8_t(cp437_ascii(ch)));
}

}  // namespace

struct TerminalFrontEnd::State {
    SCREEN* screen = nullptr;
    bool utf8 = false;
    bool colours = false;
    std::array<int, 2> wake_pipe{-1, -1};
    EmergencyRestore restore;

    bool layout_changed = true;
    bool hung_up = false;
    // The last frame showed the page (not the notice of a small terminal).
    bool page_shown = false;
    // Keys typed while the page was hidden, as get_wch gave them.
    std::vector<std::pair<int, wint_t>> held;
    std::uint64_t drawn_generation = 0;
    int drawn_bells = 0;
    std::string drawn_status;
    HostClock::time_point next_look{};
    HostClock::time_point next_frame{};
    StatusLine status_line;

    // The steps of taking the terminal.
    bool take_terminal(termios& mode, std::string& error);
    void set_up_colours();
    void give_back();

    // Readiness of the terminal and of the resize pipe; a real target's
    // connection that woke the wait is served in it.
    struct Ready {
        bool input = false;
        bool resized = false;
    };
    Ready wait(Rig& rig, std::optional<micros> timeout_us);
    bool take_input(Rig& rig, Ready ready);
    bool type_key(Rig& rig, int status, wint_t ch);
    bool release_held(Rig& rig);
    void follow_resize();

    bool needs_drawing(Rig& rig, std::string& status) const;
    void draw(Rig& rig, const std::string& status);
    void draw_page(Rig& rig);
    void draw_notice(int rows, int cols);
    void put_cell(int row, int col, std::uint8_t ch, std::uint8_t attr);
    // Draws a pending change once the frame interval allows; otherwise how
    // long until it does, or until the status line's text runs out.
    std::optional<micros> show(Rig& rig);
};

TerminalFrontEnd::TerminalFrontEnd() : state_(std::make_unique<State>()) {}

TerminalFrontEnd::~TerminalFrontEnd() { close(); }

bool TerminalFrontEnd::at_hand(std::string& error)
{
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
        return true;
    error = "the interactive bench needs a terminal on standard input and output (use --script to run headless)";
    return false;
}

bool TerminalFrontEnd::open(std::string& error)
{
    State& s = *state_;
    if (s.screen)
        return true;
    termios mode{};
    if (!s.take_terminal(mode, error))
        return false;
    s.set_up_colours();
    s.restore.arm(STDIN_FILENO, STDOUT_FILENO, mode, s.wake_pipe[1]);
    // After newterm, which puts in handlers of its own: these replace them.
    s.restore.install_handlers();
    s.layout_changed = true;
    return true;
}

bool TerminalFrontEnd::State::take_terminal(termios& mode, std::string& error)
{
    if (!at_hand(error))
        return false;
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    restore.save_signals();
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "unset") + ")";
        restore.release();
        return false;
    }
    set_term(screen);
    if (::pipe2(wake_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        give_back();
        return false;
    }
    // Raw: Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q are keys, not signals or
    // flow control.  No CR/LF translation, so Enter arrives as CR.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    return true;
}

void TerminalFrontEnd::State::set_up_colours()
{
    if (!has_colors() || start_color() != OK || COLORS < 8 || COLOR_PAIRS < 64)
        return;
    // Pair fg * 8 + bg in the PC's colour order; 0, black on black, is never
    // needed (such text is invisible).  Black backgrounds keep the terminal's
    // own when it has one.
    constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    const bool default_background = use_default_colors() == OK;
    for (int fg = 0; fg < 8; ++fg)
        for (int bg = fg == 0 ? 1 : 0; bg < 8; ++bg)
            init_pair(short(fg * 8 + bg), pc_to_curses[fg],
                      bg == 0 && default_background ? short(-1) : pc_to_curses[bg]);
    colours = true;
}

void TerminalFrontEnd::close()
{
    if (state_->screen)
        state_->give_back();
}

void TerminalFrontEnd::State::give_back()
{
    restore.release();
    endwin();
    delscreen(screen);
    screen = nullptr;
    for (int& fd : wake_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void TerminalFrontEnd::finish(Rig& rig, const ProgramEnd& end)
{
    if (!state_->screen)
        return;
    close();
    // As a DOS screen keeps its text when a program ends.
    const std::string words = page_text(rig.pc().video(), state_->utf8) + ending_line(end) + "\n";
    std::fwrite(words.data(), 1, words.size(), stdout);
    std::fflush(stdout);
}

void TerminalFrontEnd::notice(const std::string& text) { state_->status_line.notice(text); }

bool TerminalFrontEnd::attend(Rig& rig)
{
    State& s = *state_;
    if (!s.screen)
        return false;
    // Poll points come thick and fast: the terminal is looked at every few ms.
    const auto now = HostClock::now();
    if (now < s.next_look)
        return false;
    s.next_look = now + input_interval;
    bool typed = s.take_input(rig, s.wait(rig, 0));
    s.show(rig);
    if (s.release_held(rig))
        typed = true;
    return typed;
}

void TerminalFrontEnd::key_wait(Rig& rig)
{
    State& s = *state_;
    if (!s.screen || rig.pc().scheduler().mode() == ClockMode::real_time)
        return;
    // Virtual time stands still until the person types.
    for (;;) {
        const std::optional<micros> wake_us = s.show(rig);
        if (s.release_held(rig) || s.take_input(rig, s.wait(rig, wake_us)))
            return;
    }
}

void TerminalFrontEnd::idle_until(Rig& rig, micros until_us)
{
    State& s = *state_;
    if (!s.screen) {
        Operator::idle_until(rig, until_us);
        return;
    }
    std::optional<micros> timeout_us = s.show(rig);
    const micros left_us = std::max<micros>(0, until_us - rig.pc().scheduler().now_us());
    if (!timeout_us || *timeout_us > left_us)
        timeout_us = left_us;
    s.take_input(rig, s.wait(rig, timeout_us));
    s.show(rig);
    s.release_held(rig);
    s.next_look = HostClock::now() + input_interval;
}

TerminalFrontEnd::State::Ready TerminalFrontEnd::State::wait(Rig& rig, std::optional<micros> timeout_us)
{
    std::array<pollfd, 3> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}, rig.connection()}};
    timespec limit{};
    if (timeout_us) {
        limit.tv_sec = *timeout_us / us_per_s;
        limit.tv_nsec = long(*timeout_us % us_per_s) * 1000;
    }
    Ready ready;
    if (::ppoll(fds.data(), fds.size(), timeout_us ? &limit : nullptr, nullptr) <= 0)
        return ready;
    if (fds[2].revents)
        rig.serve_connection(fds[2].revents);
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        hung_up = true;
    ready.input = fds[0].revents & POLLIN;
    ready.resized = fds[1].revents & POLLIN;
    return ready;
}

bool TerminalFrontEnd::State::take_input(Rig& rig, Ready ready)
{
    if (hung_up)
        rig.stop(BenchExit::operator_ended, "the terminal was closed");
    if (ready.resized)
        follow_resize();
    if (!ready.input)
        return false;
    bool typed = false;
    wint_t ch = 0;
    for (int status; (status = wget_wch(stdscr, &ch)) != ERR;)
        if (type_key(rig, status, ch))
            typed = true;
    return typed;
}

bool TerminalFrontEnd::State::type_key(Rig& rig, int status, wint_t ch)
{
    const bool is_code = status == KEY_CODE_YES;
    if (is_code && ch == KEY_F(10))
        rig.stop(BenchExit::operator_ended, "bench ended with F10");
    if (is_code && ch == KEY_RESIZE) {
        layout_changed = true;
        return false;
    }
    const bool power_key = is_code && ch == KEY_F(12);
    const std::optional<std::uint16_t> key = bios_key_for_terminal(is_code, std::uint32_t(ch));
    if (!key && !power_key)
        return false;
    if (!page_shown) {
        // Nothing goes to the PC unseen: the key waits for the page.
        held.emplace_back(status, ch);
        layout_changed = true;
        return false;
    }
    if (power_key) {
        if (KorvaDrive* drive = rig.drive()) {
            drive->power_cycle();
            status_line.power_cycled();
        } else if (rig.real_target()) {
            status_line.notice("F12 refused: a real target's power is not the bench's");
        }
        return true;
    }
    if (rig.adapter() && rig.adapter()->in_flight())
        status_line.key_during_command();
    rig.pc().keyboard().type(*key);
    return true;
}

bool TerminalFrontEnd::State::release_held(Rig& rig)
{
    if (!page_shown || held.empty())
        return false;
    const auto keys = std::move(held);
    held.clear();
    bool typed = false;
    for (const auto& [status, ch] : keys)
        if (type_key(rig, status, ch))
            typed = true;
    return typed;
}

void TerminalFrontEnd::State::follow_resize()
{
    char drained[64];
    while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
    }
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    layout_changed = true;
}

std::optional<micros> TerminalFrontEnd::State::show(Rig& rig)
{
    std::string status;
    if (needs_drawing(rig, status)) {
        const auto now = HostClock::now();
        if (now < next_frame)
            return std::chrono::duration_cast<std::chrono::microseconds>(next_frame - now).count() + 1;
        draw(rig, status);
        next_frame = now + frame_interval;
    }
    // A notice that runs out changes the status line with nothing else new.
    return status_line.next_change_us();
}

bool TerminalFrontEnd::State::needs_drawing(Rig& rig, std::string& status) const
{
    const int cols = getmaxx(stdscr);
    if (getmaxy(stdscr) > status_row && cols >= page_cols)
        status = status_line.text(rig, cols);
    const Video& video = rig.pc().video();
    return layout_changed || video.generation() != drawn_generation || video.bells() != drawn_bells ||
           status != drawn_status;
}

void TerminalFrontEnd::State::draw(Rig& rig, const std::string& status)
{
    const int rows = getmaxy(stdscr);
    const int cols = getmaxx(stdscr);
    const Video& video = rig.pc().video();
    if (layout_changed)
        wclear(stdscr);
    page_shown = rows >= page_rows && cols >= page_cols;
    if (!page_shown) {
        draw_notice(rows, cols);
    } else {
        draw_page(rig);
        if (!status.empty()) {
            wattrset(stdscr, A_REVERSE);
            mvwaddnstr(stdscr, status_row, 0, status.c_str(), cols);
            wattrset(stdscr, A_NORMAL);
        }
        const Video::Cursor cursor = video.cursor(video.active_page());
        if (cursor.row < page_rows && cursor.col < page_cols) {
            curs_set(1);
            wmove(stdscr, cursor.row, cursor.col);
        } else {
            curs_set(0);
        }
    }
    if (video.bells() != drawn_bells)
        beep();
    wrefresh(stdscr);
    if (video.generation() != drawn_generation || layout_changed)
        EmergencyRestore::remember_page(page_text(video, utf8));
    layout_changed = false;
    drawn_generation = video.generation();
    drawn_bells = video.bells();
    drawn_status = status;
}

void TerminalFrontEnd::State::draw_page(Rig& rig)
{
    const Video& video = rig.pc().video();
    const int page = video.active_page();
    for (int row = 0; row < page_rows; ++row)
        for (int col = 0; col < page_cols; ++col) {
            const Video::Cell cell = video.cell(page, row, col);
            put_cell(row, col, cell.ch, cell.attr);
        }
}

void TerminalFrontEnd::State::put_cell(int row, int col, std::uint8_t ch, std::uint8_t attr)
{
    // Light grey on black is the terminal's normal and black on light grey its
    // reverse, so the utility's two attributes look right on any terminal.
    const int fg = attr & 0x07;
    const int bg = (attr >> 4) & 0x07;
    attr_t style = (attr & 0x08) ? A_BOLD : A_NORMAL;
    short pair = 0;
    if (fg == 0 && bg == 0 && style == A_NORMAL)
        ch = ' ';  // black on black: nothing shows
    else if ((fg == 0 && bg == 7) || (!colours && bg != 0))
        style |= A_REVERSE;
    else if (colours && !(fg == 7 && bg == 0))
        pair = short(fg * 8 + bg);
    if (utf8) {
        const wchar_t text[2] = {wchar_t(cp437_unicode(ch)), L'\0'};
        cchar_t glyph{};
        setcchar(&glyph, text, style, pair, nullptr);
        mvwadd_wch(stdscr, row, col, &glyph);
    } else {
        mvwaddch(stdscr, row, col, ascii_glyph(ch) | style | chtype(COLOR_PAIR(pair)));
    }
}

void TerminalFrontEnd::State::draw_notice(int rows, int cols)
{
    curs_set(0);
    const std::vector<std::string> lines = small_terminal_notice(cols, rows, held.size());
    const int top = std::max(0, (rows - int(lines.size())) / 2);
    for (int i = 0; i < int(lines.size()) && top + i < rows; ++i) {
        const int left = std::max(0, (cols - int(lines[i].size())) / 2);
        mvwaddnstr(stdscr, top + i, left, lines[i].c_str(), cols - left);
    }
}

}  // namespace bench
