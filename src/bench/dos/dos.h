// The DOS and the BIOS the program runs under: the services of the platform
// layer, split by service as the BIOS splits them (port_io, bios_time,
// bios_video, bios_keyboard, dos_console, dos_memory, program_start), and the
// state they keep for the running program.  What the bench asks of the Dos
// itself (the program's start, the vector table a PC starts with) is dos.cpp,
// apart from the services, which reach the bench only through ProgramHost.
//
//   Dos(pc, host)            the services of this PC, for the bench `host`
//                            that runs the program
//   start_program(args)      on the program's thread, before it runs: a fresh
//                            PSP with `args` as its command tail, DOS's console
//                            state cleared; the platform calls on this thread
//                            are answered by this Dos from now on
//   current()                the Dos answering on this thread
//   startup_vectors()        the vector table a PC has when a program starts
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/pc/pc.h"

namespace bench {

// Where a running program polls: the bench takes device events, ticks and
// its operator's steps only there.
enum class PollKind { port_read, key_test, counter_wait, key_read };

// What the services need of the bench that runs the program.
class ProgramHost {
public:
    virtual void poll(PollKind kind) = 0;
    // The program changed something (wrote a port, put text on the screen).
    virtual void activity() = 0;
    [[noreturn]] virtual void program_exit(int status) = 0;

protected:
    ~ProgramHost() = default;
};

// What DOS and the BIOS remember for the running program.
struct DosState {
    // PSP offset 80h: length byte, the tail as typed, then a CR.
    std::array<std::uint8_t, 128> psp_tail{};
    // Ctrl-Break was pressed; DOS acts on it at its next console call.
    bool break_flag = false;
    // The scan code of an extended key whose leading 0 a console read has
    // returned; the next console read returns it.  -1: none.
    int pending_scan = -1;
};

class Dos {
public:
    static constexpr std::size_t max_tail_chars = 126;

    Dos(Pc& pc, ProgramHost& host) : pc_(pc), host_(host) {}
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    void start_program(const std::vector<std::string>& args);

    Pc& pc() { return pc_; }
    ProgramHost& host() { return host_; }
    DosState& state() { return state_; }

    static Dos& current();

private:
    Pc& pc_;
    ProgramHost& host_;
    DosState state_;
};

std::array<InterruptHandler, 256> startup_vectors();
// DOS's Ctrl-C handler (INT 23h), in the table startup_vectors() gives: the
// program's end, as DOS prints ^C and ends it.
void dos_terminate_on_ctrl_c();

}  // namespace bench
