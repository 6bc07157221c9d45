// The platform layer as the bench provides it: every service of the PC, DOS
// and the BIOS answered by the rig the program runs on.
#include <cstring>

#include "bench/rig.h"
#include "platform/files.h"
#include "platform/platform.h"

using bench::PollKind;
using bench::Rig;

namespace {

Rig& rig() { return *Rig::current(); }
bench::Pc& pc() { return Rig::current()->pc(); }

// ---- the BIOS's and DOS's own handlers ----

void iret() {}

// DOS's Ctrl-Break handler only notes the break; DOS acts on it at its next
// console call.
void dos_break_key() { rig().set_break_flag(); }

// DOS's Ctrl-C handler ends the program, as DOS does after printing ^C.
void dos_terminate_on_ctrl_c()
{
    pc().video().console_write('^');
    pc().video().console_write('C');
    pc().video().console_write('\n');
    dos_exit(0);
}

// An interrupt nobody claimed: the BIOS acknowledges it at both controllers.
void bios_unclaimed_irq()
{
    port_out(0xA0, 0x20);
    port_out(0x20, 0x20);
}

// A console call of DOS checks for a pending break and for Ctrl-C typed.
void dos_break_check(bool ctrl_c_read)
{
    if (rig().take_break_flag() || ctrl_c_read)
        pc().interrupt(0x23);
}

}  // namespace

namespace bench {

std::array<InterruptHandler, 256> startup_vectors()
{
    std::array<InterruptHandler, 256> v;
    v.fill(iret);
    for (int n = 0x08; n <= 0x0F; ++n)
        v[std::size_t(n)] = bios_unclaimed_irq;
    for (int n = 0x70; n <= 0x77; ++n)
        v[std::size_t(n)] = bios_unclaimed_irq;
    v[0x1B] = dos_break_key;
    v[0x23] = dos_terminate_on_ctrl_c;
    return v;
}

}  // namespace bench

uint8_t port_in(uint16_t port)
{
    rig().poll(PollKind::port_read);
    return pc().io().read(port);
}

void port_out(uint16_t port, uint8_t value)
{
    pc().io().write(port, value);
    rig().activity();
}

void platform_poll() { rig().poll(PollKind::counter_wait); }

interrupt_handler dos_get_vector(uint8_t vector) { return pc().vector(vector); }
void dos_set_vector(uint8_t vector, interrupt_handler handler) { pc().set_vector(vector, handler); }
uint32_t bios_tick_count() { return pc().bios_ticks(); }

void* dma_static_storage(uint32_t bytes) { return pc().memory().reserve_static(bytes); }

int dos_allocate(uint32_t paragraphs, void** block)
{
    void* p = pc().memory().dos_allocate(paragraphs);
    if (!p)
        return 8;  // insufficient memory
    *block = p;
    return 0;
}

int dos_free(void* block) { return pc().memory().dos_free(block) ? 0 : 9; }  // 9: invalid block
uint32_t physical_address(const volatile void* p) { return pc().memory().physical(p); }
uint8_t* psp_command_tail() { return rig().psp_command_tail(); }

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col) { pc().video().set_cursor(page, row, col); }

void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* col)
{
    const auto c = pc().video().cursor(page);
    *row = c.row;
    *col = c.col;
}

void bios_set_display_page(uint8_t page) { pc().video().set_active_page(page); }
uint8_t bios_display_page() { return uint8_t(pc().video().active_page()); }

void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right)
{
    pc().video().scroll_up(lines, attribute, top, left, bottom, right);
}

void bios_read_char_attr(uint8_t page, uint8_t* ch, uint8_t* attribute)
{
    const auto c = pc().video().cursor(page);
    const auto cell = pc().video().cell(page, std::min<int>(c.row, 24), std::min<int>(c.col, 79));
    *ch = cell.ch;
    *attribute = cell.attr;
}

void bios_write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute, uint16_t count)
{
    pc().video().write_char_attr(page, ch, attribute, count);
}

void bios_teletype(uint8_t page, uint8_t ch)
{
    pc().video().teletype(page, ch);
    rig().activity();
}

void dos_console_write(char ch)
{
    dos_break_check(false);
    pc().video().console_write(uint8_t(ch));
    rig().activity();
}

uint16_t bios_read_key()
{
    while (!pc().keyboard().waiting())
        rig().poll(PollKind::key_read);
    return pc().keyboard().take();
}

bool bios_key_waiting()
{
    rig().poll(PollKind::key_test);
    return pc().keyboard().waiting();
}

int dos_read_char()
{
    if (rig().pending_scan() >= 0) {
        const int scan = rig().pending_scan();
        rig().set_pending_scan(-1);
        return scan;
    }
    const uint16_t key = bios_read_key();
    const int ch = key & 0xFF;
    if (ch == 0 || ch == 0xE0) {
        rig().set_pending_scan(key >> 8);
        return 0;
    }
    dos_break_check(ch == 0x03);
    return ch;
}

void dos_exit(int status)
{
    dos_close_all_files();
    rig().program_exit(status);
}
