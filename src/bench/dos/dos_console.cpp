// DOS console output and input: a console call acts on a Ctrl-Break noted
// since the last one, and a Ctrl-C read raises INT 23h, as DOS does.
#include "bench/dos/dos.h"
#include "bench/pc/bios_keys.h"
#include "platform/platform.h"

using bench::Dos;

namespace {

constexpr std::uint8_t ctrl_c = 0x03;
// Extended keys of the enhanced keyboard's own cursor block carry E0h.
constexpr std::uint8_t enhanced_prefix = 0xE0;

void break_check(bool ctrl_c_read)
{
    Dos& dos = Dos::current();
    const bool pending = dos.state().break_flag;
    dos.state().break_flag = false;
    if (pending || ctrl_c_read)
        dos.pc().interrupt(0x23);
}

}  // namespace

void dos_console_write(char ch)
{
    break_check(false);
    Dos& dos = Dos::current();
    dos.pc().video().console_write(uint8_t(ch));
    dos.host().activity();
}

int dos_read_char()
{
    bench::DosState& state = Dos::current().state();
    if (state.pending_scan >= 0) {
        const int scan = state.pending_scan;
        state.pending_scan = -1;
        return scan;
    }
    const uint16_t key = bios_read_key();
    const int ch = bench::char_code(key);
    if (ch == 0 || ch == enhanced_prefix) {
        state.pending_scan = bench::scan_code(key);
        return 0;
    }
    break_check(ch == ctrl_c);
    return ch;
}
