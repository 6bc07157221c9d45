#include "bench/front/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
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
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/front/terminal_keys.h"

// Last: curses' macros would otherwise reach the headers above.  Without its
// pseudo-function macros (clear, erase, move, timeout...) the standard
// library's members of those names stay usable.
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
// The utility runs every drive command under this time-out; the status line
// shows a command's elapsed time against it.
constexpr int command_timeout_s = 120;

constexpr int page_rows = Video::rows;
constexpr int page_cols = Video::cols;
constexpr int status_row = page_rows;

// Code page 437 as Unicode.  00h and the bell (07h) show as blanks, as does
// FFh, the non-breaking space.
constexpr std::array<char32_t, 256> cp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U' ',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};

// Without a UTF-8 locale the line-drawing characters B3h-DAh fall back to the
// terminal's own line set, chosen by the arms each one has.
enum Arm : std::uint8_t { up = 1, down = 2, left = 4, right = 8 };

constexpr std::array<std::uint8_t, 0xDA - 0xB3 + 1> box_arms = {
    up | down,          up | down | left,   up | down | left,  up | down | left,  down | left,
    down | left,        up | down | left,   up | down,         down | left,       up | left,
    up | left,          up | left,          down | left,       up | right,        up | left | right,
    down | left | right, up | down | right, left | right,      up | down | left | right,
    up | down | right,  up | down | right,  up | right,        down | right,      up | left | right,
    down | left | right, up | down | right, left | right,      up | down | left | right,
    up | left | right,  up | left | right,  down | left | right, down | left | right,
    up | right,         up | right,         down | right,      down | right,
    up | down | left | right, up | down | left | right, up | left, down | right,
};

chtype line_glyph(std::uint8_t arms)
{
    switch (arms) {
    case up | down: return ACS_VLINE;
    case left | right: return ACS_HLINE;
    case down | right: return ACS_ULCORNER;
    case down | left: return ACS_URCORNER;
    case up | right: return ACS_LLCORNER;
    case up | left: return ACS_LRCORNER;
    case up | down | right: return ACS_LTEE;
    case up | down | left: return ACS_RTEE;
    case down | left | right: return ACS_TTEE;
    case up | left | right: return ACS_BTEE;
    default: return ACS_PLUS;
    }
}

chtype ascii_glyph(std::uint8_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return ch;
    if (ch >= 0xB3 && ch <= 0xDA)
        return line_glyph(box_arms[std::size_t(ch - 0xB3)]);
    if (ch >= 0xB0 && ch <= 0xB2)
        return ACS_CKBOARD;
    if (ch >= 0xDB && ch <= 0xDF)
        return ACS_BLOCK;
    if (cp437[ch] == U' ')
        return ' ';
    return '?';
}

// What a signal handler needs to give the terminal back: plain bytes, set
// while the terminal is taken.  A handler can reach nothing else.
struct EmergencyRestore {
    int in_fd = -1;
    int out_fd = -1;
    int wake_fd = -1;
    termios mode{};
    std::array<char, 256> sequence{};
    std::size_t sequence_length = 0;
};
EmergencyRestore emergency;

void restore_terminal_now()
{
    if (emergency.out_fd >= 0 && emergency.sequence_length > 0) {
        const ssize_t ignored = ::write(emergency.out_fd, emergency.sequence.data(), emergency.sequence_length);
        (void)ignored;
    }
    if (emergency.in_fd >= 0)
        ::tcsetattr(emergency.in_fd, TCSANOW, &emergency.mode);
}

void on_terminate(int sig)
{
    restore_terminal_now();
    ::_exit(128 + sig);
}

// Installed with SA_RESETHAND: after the terminal is restored the fault
// strikes again and takes its default course.
void on_crash(int) { restore_terminal_now(); }

void on_resize(int)
{
    const int saved_errno = errno;
    if (emergency.wake_fd >= 0) {
        const char byte = 0;
        const ssize_t ignored = ::write(emergency.wake_fd, &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

constexpr std::array terminate_signals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every signal whose handling open() changes, newterm's own included; close()
// puts back what each had before.
constexpr std::array touched_signals = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGSEGV,  SIGBUS,
                                        SIGFPE, SIGILL, SIGABRT, SIGWINCH, SIGTSTP};

void append_capability(const char* name)
{
    const char* text = tigetstr(name);
    if (!text || text == reinterpret_cast<const char*>(-1))
        return;
    const std::size_t n = std::strlen(text);
    if (emergency.sequence_length + n > emergency.sequence.size())
        return;
    std::memcpy(emergency.sequence.data() + emergency.sequence_length, text, n);
    emergency.sequence_length += n;
}

std::string one_decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

struct TerminalFrontEnd::State {
    SCREEN* screen = nullptr;
    bool utf8 = false;
    bool colours = false;
    std::array<int, 2> wake_pipe{-1, -1};
    std::vector<std::pair<int, struct sigaction>> saved_actions;

    bool layout_changed = true;
    bool hung_up = false;
    std::uint64_t drawn_generation = 0;
    int drawn_bells = 0;
    std::string drawn_status;
    // Shown in the status line until the next key: why F12 did nothing.
    std::string notice;
    HostClock::time_point next_look{};
    HostClock::time_point next_frame{};

    // Readiness of the terminal and of the resize pipe.
    struct Ready {
        bool input = false;
        bool resized = false;
    };
    Ready wait(std::optional<micros> timeout_us);
    bool take_input(Rig& rig, Ready ready);
    bool type_key(Rig& rig, int status, wint_t ch);
    void follow_resize();

    bool needs_drawing(Rig& rig, std::string& status) const;
    void draw(Rig& rig, const std::string& status);
    void draw_page(Rig& rig);
    void draw_notice(int rows, int cols);
    void put_cell(int row, int col, std::uint8_t ch, std::uint8_t attr);
    std::string status_text(Rig& rig, int width) const;
    // Draws a pending change once the frame interval allows; otherwise how
    // long until it does.
    std::optional<micros> show(Rig& rig);
};

TerminalFrontEnd::TerminalFrontEnd() : state_(std::make_unique<State>()) {}

TerminalFrontEnd::~TerminalFrontEnd() { close(); }

bool TerminalFrontEnd::open(std::string& error)
{
    State& s = *state_;
    if (s.screen)
        return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "the interactive bench needs a terminal on standard input and output (use --script to run headless)";
        return false;
    }
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    for (int sig : touched_signals) {
        struct sigaction previous{};
        if (::sigaction(sig, nullptr, &previous) == 0)
            s.saved_actions.emplace_back(sig, previous);
    }
    std::setlocale(LC_CTYPE, "");
    s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    s.screen = newterm(nullptr, stdout, stdin);
    if (!s.screen) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "unset") + ")";
        s.saved_actions.clear();
        return false;
    }
    set_term(s.screen);
    if (::pipe2(s.wake_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close();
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
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        // Pair fg * 8 + bg in the PC's colour order; 0, black on black, is
        // never needed (such text is invisible).  Black backgrounds keep the
        // terminal's own when it has one.
        constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
        const bool default_background = use_default_colors() == OK;
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = fg == 0 ? 1 : 0; bg < 8; ++bg)
                init_pair(short(fg * 8 + bg), pc_to_curses[fg],
                          bg == 0 && default_background ? short(-1) : pc_to_curses[bg]);
        s.colours = true;
    }

    emergency.in_fd = STDIN_FILENO;
    emergency.out_fd = STDOUT_FILENO;
    emergency.wake_fd = s.wake_pipe[1];
    emergency.mode = mode;
    emergency.sequence_length = 0;
    // CAN first: it abandons an escape sequence the screen may be in the
    // middle of writing.
    emergency.sequence[emergency.sequence_length++] = '\x18';
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
        append_capability(cap);

    // After newterm, which puts in handlers of its own: these replace them.
    auto install = [](int sig, void (*handler)(int), int flags) {
        struct sigaction action{};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    };
    for (int sig : terminate_signals)
        install(sig, on_terminate, 0);
    for (int sig : crash_signals)
        install(sig, on_crash, SA_RESETHAND);
    install(SIGWINCH, on_resize, SA_RESTART);

    s.layout_changed = true;
    return true;
}

void TerminalFrontEnd::close()
{
    State& s = *state_;
    if (!s.screen)
        return;
    for (auto it = s.saved_actions.rbegin(); it != s.saved_actions.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    s.saved_actions.clear();
    emergency = EmergencyRestore{};
    endwin();
    delscreen(s.screen);
    s.screen = nullptr;
    for (int& fd : s.wake_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

bool TerminalFrontEnd::attend(Rig& rig)
{
    State& s = *state_;
    if (!s.screen)
        return false;
    // Poll points of a busy program come thick and fast; the terminal is
    // looked at every few milliseconds of host time.
    const auto now = HostClock::now();
    if (now < s.next_look)
        return false;
    s.next_look = now + input_interval;
    const bool typed = s.take_input(rig, s.wait(0));
    s.show(rig);
    return typed;
}

void TerminalFrontEnd::key_wait(Rig& rig)
{
    State& s = *state_;
    if (!s.screen || rig.pc().scheduler().mode() == ClockMode::real_time)
        return;
    // Virtual time stands still until the person types.
    for (;;) {
        const std::optional<micros> frame_due_us = s.show(rig);
        if (s.take_input(rig, s.wait(frame_due_us)))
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
    s.take_input(rig, s.wait(timeout_us));
    s.show(rig);
    s.next_look = HostClock::now() + input_interval;
}

TerminalFrontEnd::State::Ready TerminalFrontEnd::State::wait(std::optional<micros> timeout_us)
{
    std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}}};
    timespec limit{};
    if (timeout_us) {
        limit.tv_sec = *timeout_us / us_per_s;
        limit.tv_nsec = long(*timeout_us % us_per_s) * 1000;
    }
    Ready ready;
    if (::ppoll(fds.data(), fds.size(), timeout_us ? &limit : nullptr, nullptr) <= 0)
        return ready;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        hung_up = true;
    ready.input = fds[0].revents & POLLIN;
    ready.resized = fds[1].revents & POLLIN;
    return ready;
}

bool TerminalFrontEnd::State::take_input(Rig& rig, Ready ready)
{
    if (hung_up)
        rig.stop(0, "the terminal was closed");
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
    if (status == KEY_CODE_YES) {
        switch (ch) {
        case KEY_F(10): rig.stop(0, "bench ended with F10");
        case KEY_F(12):
            if (KorvaDrive* drive = rig.drive())
                drive->power_cycle();
            else if (rig.real_target())
                notice = "F12 refused: a real target's power is not the bench's";
            return true;
        case KEY_RESIZE: layout_changed = true; return false;
        default: break;
        }
    }
    const std::optional<std::uint16_t> key = bios_key_for_terminal(status == KEY_CODE_YES, std::uint32_t(ch));
    if (!key)
        return false;
    notice.clear();
    rig.pc().keyboard().type(*key);
    return true;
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
    if (!needs_drawing(rig, status))
        return std::nullopt;
    const auto now = HostClock::now();
    if (now < next_frame)
        return std::chrono::duration_cast<std::chrono::microseconds>(next_frame - now).count() + 1;
    draw(rig, status);
    next_frame = now + frame_interval;
    return std::nullopt;
}

bool TerminalFrontEnd::State::needs_drawing(Rig& rig, std::string& status) const
{
    const int cols = getmaxx(stdscr);
    if (getmaxy(stdscr) > status_row && cols >= page_cols)
        status = status_text(rig, cols);
    const Video& video = rig.pc().video();
    return layout_changed || video.generation() != drawn_generation || video.bells() != drawn_bells ||
           status != drawn_status;
}

void TerminalFrontEnd::State::draw(Rig& rig, const std::string& status)
{
    const int rows = getmaxy(stdscr);
    const int cols = getmaxx(stdscr);
    if (layout_changed)
        wclear(stdscr);
    if (rows < page_rows || cols < page_cols) {
        draw_notice(rows, cols);
    } else {
        draw_page(rig);
        if (!status.empty()) {
            wattrset(stdscr, A_REVERSE);
            mvwaddnstr(stdscr, status_row, 0, status.c_str(), cols);
            wattrset(stdscr, A_NORMAL);
        }
        const Video& video = rig.pc().video();
        const Video::Cursor cursor = video.cursor(video.active_page());
        if (cursor.row < page_rows && cursor.col < page_cols) {
            curs_set(1);
            wmove(stdscr, cursor.row, cursor.col);
        } else {
            curs_set(0);
        }
    }
    const Video& video = rig.pc().video();
    if (video.bells() != drawn_bells)
        beep();
    wrefresh(stdscr);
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
    // Light grey on black is the terminal's own normal and black on light
    // grey its reverse, so the utility's two attributes look right on any
    // terminal; other colours are drawn as such when the terminal has them.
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
        const wchar_t text[2] = {wchar_t(cp437[ch]), L'\0'};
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
    const std::string size = std::to_string(cols) + " x " + std::to_string(rows);
    const std::string lines[] = {
        "QUORVEX bench: the terminal is " + size + ";",
        "the PC's screen needs 80 x 25",
        "(80 x 26 with the bench status line).",
        "Enlarge the window, or F10 to quit.",
    };
    const int top = std::max(0, (rows - int(std::size(lines))) / 2);
    for (int i = 0; i < int(std::size(lines)) && top + i < rows; ++i) {
        const int left = std::max(0, (cols - int(lines[i].size())) / 2);
        mvwaddnstr(stdscr, top + i, left, lines[i].c_str(), cols - left);
    }
}

std::string TerminalFrontEnd::State::status_text(Rig& rig, int width) const
{
    std::string name = "no drive";
    std::string state, brief_state;
    if (KorvaDrive* drive = rig.drive()) {
        name = std::filesystem::path(drive->image_path()).filename().string();
        const auto st = drive->status();
        const char* mode = st.ram_mode ? "RAM" : "ROM";
        const char* motion = st.spinning ? "spinning" : "stopped";
        state = st.powered ? std::string("power on, ") + mode + " mode, " + motion : "power off";
        brief_state = st.powered ? std::string(mode) + ", " + motion : "power off";
    } else if (IscsiTarget* target = rig.real_target()) {
        name = target->name();
        state = target->lost().empty() ? "real target" : "real target, connection lost";
        brief_state = target->lost().empty() ? "real" : "lost";
    }
    if (!notice.empty())
        state = brief_state = notice;
    std::string command = "idle";
    if (Aha1540* adapter = rig.adapter())
        if (const auto busy = adapter->in_flight()) {
            const micros elapsed_us = rig.pc().scheduler().now_us() - busy->started_us;
            command = std::string(scsi_command_name(busy->command)) + " " +
                      one_decimal(double(elapsed_us) / double(us_per_s)) + " s / " +
                      std::to_string(command_timeout_s) + " s";
        }

    const std::string keys = rig.real_target() ? "F10 quit" : "F12 power  F10 quit";
    const std::string break_hint = "  Ctrl-\\ = Break";
    auto compose = [&](const std::string& label, const std::string& shown_state,
                       bool hint) -> std::optional<std::string> {
        std::string left = " " + label;
        if (!shown_state.empty())
            left += ": " + shown_state;
        left += "  " + command;
        const std::string right = keys + (hint ? break_hint : "") + " ";
        if (int(left.size() + 2 + right.size()) > width)
            return std::nullopt;
        return left + std::string(std::size_t(width) - left.size() - right.size(), ' ') + right;
    };
    // The fullest form that fits: the long drive state goes first, then the
    // Ctrl-Break hint, then the image's name.
    for (const auto& [label, shown_state, hint] :
         {std::tuple{name, state, true}, std::tuple{name, brief_state, true}, std::tuple{name, state, false},
          std::tuple{name, brief_state, false}, std::tuple{std::string("drive"), brief_state, false}}) {
        if (auto line = compose(label, shown_state, hint))
            return *line;
    }
    return " " + command + "  " + keys;
}

}  // namespace bench
