// What gives the terminal back when the bench cannot end in order: a signal
// that ends it, or a crash.  A signal handler reaches only plain bytes
// prepared while the terminal is taken: the terminal's mode, the sequence
// that undoes the screen's modes, and the page as last drawn, so that the
// person still reads what the program said, and why the bench ended.
//
//   save_signals()      before newterm: what each signal the bench changes
//                       did, newterm's own included
//   arm(in, out, mode, wake_fd)   after newterm: the mode to put back and the
//                       terminal's sequences that leave the screen's modes
//   install_handlers()  after newterm, replacing its handlers: every signal
//                       that would end the bench (SIGHUP, SIGINT, SIGQUIT,
//                       SIGTERM, SIGUSR1, ... and a crash's SIGSEGV, SIGBUS,
//                       SIGABRT, ...) restores the terminal, prints the last
//                       words and is raised again, so the bench ends by it as
//                       it would have (one ignored at start stays ignored);
//                       SIGWINCH writes a byte to wake_fd
//   remember_page(text) the page as last drawn (any thread, often)
//   release()           every signal back as it was, nothing armed (also on
//                       destruction)
// One is armed at a time: the handlers know no other.
#pragma once

#include <termios.h>

#include <csignal>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

class EmergencyRestore {
public:
    EmergencyRestore() = default;
    ~EmergencyRestore() { release(); }
    EmergencyRestore(const EmergencyRestore&) = delete;
    EmergencyRestore& operator=(const EmergencyRestore&) = delete;

    void save_signals();
    void arm(int in_fd, int out_fd, const termios& mode, int wake_fd);
    void install_handlers();
    static void remember_page(std::string_view text);
    void release();

private:
    std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace bench
