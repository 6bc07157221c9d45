#include "bench/front/terminal_restore.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

// Last, and without its pseudo-function macros: tigetstr only.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bench {

namespace {

// The page as the terminal shows it, 80 columns of up to three bytes each.
constexpr std::size_t page_capacity = 25 * (80 * 3 + 1);

struct PageCopy {
    std::array<char, page_capacity> text{};
    std::size_t length = 0;
};

// Plain bytes only: this is all a handler can reach.
struct Armed {
    int in_fd = -1;
    int out_fd = -1;
    int wake_fd = -1;
    termios mode{};
    std::array<char, 256> sequence{};
    std::size_t sequence_length = 0;
    // Two copies of the page: one is written while a handler may read the
    // other, and `shown` turns to the new one once it is whole.
    std::array<PageCopy, 2> pages{};
    std::atomic<int> shown{-1};
};
Armed armed;

static_assert(std::atomic<int>::is_always_lock_free);

void put(const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(armed.out_fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

void put(const char* text) { put(text, std::strlen(text)); }

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGHUP: return "SIGHUP (the terminal hung up)";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGALRM: return "SIGALRM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGXCPU: return "SIGXCPU (the CPU time limit)";
    case SIGPWR: return "SIGPWR";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "a signal";
    }
}

// The terminal as it was, then the page and the reason.
void restore_now(const char* reason, int sig)
{
    if (armed.out_fd < 0)
        return;
    if (armed.sequence_length > 0)
        put(armed.sequence.data(), armed.sequence_length);
    if (armed.in_fd >= 0)
        ::tcsetattr(armed.in_fd, TCSANOW, &armed.mode);
    const int shown = armed.shown.load();
    if (shown >= 0)
        put(armed.pages[std::size_t(shown)].text.data(), armed.pages[std::size_t(shown)].length);
    put("quorvex: ");
    put(reason);
    put(signal_name(sig));
    put("\n");
    // Once only, should a second signal follow.
    armed.out_fd = -1;
}

// The signal's own course, now that the terminal is back: whoever started
// the bench sees it ended by that signal (a core where the signal makes one).
[[noreturn]] void die_of(int sig)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void on_terminate(int sig)
{
    restore_now("bench ended by ", sig);
    die_of(sig);
}

void on_crash(int sig)
{
    restore_now("the bench crashed: ", sig);
    die_of(sig);
}

void on_resize(int)
{
    const int saved_errno = errno;
    if (armed.wake_fd >= 0) {
        const char byte = 0;
        const ssize_t ignored = ::write(armed.wake_fd, &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

// Every signal whose default ends the process: sent from outside, or the
// process's own fault.  (SIGPIPE and SIGXFSZ the launcher ignores: a write
// they would stop fails instead.)
constexpr std::array terminate_signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGALRM,  SIGUSR1,
                                          SIGUSR2,   SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Every signal whose handling changes while the terminal is taken, newterm's
// own (SIGTSTP, SIGWINCH) included.
constexpr auto touched_signals = [] {
    std::array<int, terminate_signals.size() + crash_signals.size() + 2> all{};
    std::size_t n = 0;
    for (int sig : terminate_signals)
        all[n++] = sig;
    for (int sig : crash_signals)
        all[n++] = sig;
    all[n++] = SIGWINCH;
    all[n++] = SIGTSTP;
    return all;
}();

void install(int sig, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void EmergencyRestore::save_signals()
{
    saved_.clear();
    for (int sig : touched_signals) {
        struct sigaction previous {};
        if (::sigaction(sig, nullptr, &previous) == 0)
            saved_.emplace_back(sig, previous);
    }
}

void EmergencyRestore::arm(int in_fd, int out_fd, const termios& mode, int wake_fd)
{
    // CAN first: it abandons an escape sequence the screen may be in the
    // middle of writing.
    std::string sequence = "\x18";
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* text = tigetstr(cap);
        if (text && text != reinterpret_cast<const char*>(-1))
            sequence += text;
    }
    armed.shown = -1;
    armed.in_fd = in_fd;
    armed.out_fd = out_fd;
    armed.wake_fd = wake_fd;
    armed.mode = mode;
    armed.sequence_length = std::min(sequence.size(), armed.sequence.size());
    std::memcpy(armed.sequence.data(), sequence.data(), armed.sequence_length);
}

void EmergencyRestore::install_handlers()
{
    // A signal the bench was started ignoring (nohup's SIGHUP) stays ignored.
    const auto ignored = [this](int sig) {
        for (const auto& [saved_sig, action] : saved_)
            if (saved_sig == sig)
                return action.sa_handler == SIG_IGN;
        return false;
    };
    for (int sig : terminate_signals)
        if (!ignored(sig))
            install(sig, on_terminate, 0);
    for (int sig : crash_signals)
        install(sig, on_crash, 0);
    install(SIGWINCH, on_resize, SA_RESTART);
}

void EmergencyRestore::remember_page(std::string_view text)
{
    const int next = armed.shown.load() == 0 ? 1 : 0;
    PageCopy& copy = armed.pages[std::size_t(next)];
    copy.length = std::min(text.size(), copy.text.size());
    std::memcpy(copy.text.data(), text.data(), copy.length);
    armed.shown.store(next);
}

void EmergencyRestore::release()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    saved_.clear();
    armed.in_fd = armed.out_fd = armed.wake_fd = -1;
    armed.sequence_length = 0;
    armed.shown = -1;
}

}  // namespace bench
