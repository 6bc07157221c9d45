// The timer tick service, the break-key handlers and the interrupt vectors
// they replace.
#include "console/console.h"

volatile uint8_t tickcount = 0;
volatile uint16_t timercount = 0;
volatile uint16_t totaltickcount = 0;

interrupt_handler SAVED_1C_VECTOR = nullptr;
interrupt_handler SAVED_1B_VECTOR = nullptr;
interrupt_handler SAVED_23H_VECTOR = nullptr;

namespace {

// User timer tick (INT 1Ch): count, then let whatever was there run too.
void TIMER_INT()
{
    totaltickcount = uint16_t(totaltickcount + 1);
    tickcount = uint8_t(tickcount + 1);
    if (tickcount >= 18) {
        tickcount = 0;
        timercount = uint16_t(timercount + 1);
    }
    if (SAVED_1C_VECTOR)
        SAVED_1C_VECTOR();
}

// Ctrl-Break and Ctrl-C must not end the program.
void CONTROL_C_INT() {}
void DOS_BREAK_INT() {}

}  // namespace

void set_up_timer()
{
    tickcount = 0;
    // Channel 0, low byte then high byte, mode 2, binary: count 0 is the
    // standard 18.2 Hz tick.
    port_out(0x43, 0x34);
    port_out(0x40, 0x00);
    port_out(0x40, 0x00);
    SAVED_1C_VECTOR = dos_get_vector(0x1C);
    dos_set_vector(0x1C, TIMER_INT);
    SAVED_1B_VECTOR = dos_get_vector(0x1B);
    dos_set_vector(0x1B, CONTROL_C_INT);
    SAVED_23H_VECTOR = dos_get_vector(0x23);
    dos_set_vector(0x23, DOS_BREAK_INT);
}

void restore_int_1C()
{
    dos_set_vector(0x1C, SAVED_1C_VECTOR);
    dos_set_vector(0x1B, SAVED_1B_VECTOR);
    dos_set_vector(0x23, SAVED_23H_VECTOR);
}

void delaysec(uint16_t secs)
{
    timercount = 0;
    while (timercount < secs)
        platform_poll();
}
