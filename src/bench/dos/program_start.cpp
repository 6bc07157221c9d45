// The program's start and end as it sees them: the PSP's command tail, the
// interrupt vectors (DOS services 25h and 35h) and the program's exit
// (service 4Ch), also the one DOS's Ctrl-C handler takes.
#include "bench/dos/dos.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace bench {

// DOS's Ctrl-C handler ends the program, as DOS does after printing ^C: a run
// broken off, so its status is a failure's.
void dos_terminate_on_ctrl_c()
{
    Video& video = Dos::current().pc().video();
    video.console_write('^');
    video.console_write('C');
    video.console_write('\n');
    dos_exit(1);
}

}  // namespace bench

using bench::Dos;

uint8_t* psp_command_tail() { return Dos::current().state().psp_tail.data(); }

interrupt_handler dos_get_vector(uint8_t vector) { return Dos::current().pc().vector(vector); }

void dos_set_vector(uint8_t vector, interrupt_handler handler) { Dos::current().pc().set_vector(vector, handler); }

void dos_exit(int status)
{
    dos_close_all_files();
    Dos::current().host().program_exit(status);
    // A call through the interface does not carry [[noreturn]] for the compiler.
    __builtin_unreachable();
}
