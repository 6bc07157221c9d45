#include "hostadapter/discovery.h"

#include <cstdio>
#include <cstring>

#include "buffers/buffers.h"
#include "console/console.h"
#include "hostadapter/engine.h"
#include "hostadapter/exit.h"
#include "platform/platform.h"

const uint16_t baseports[6] = {0x330, 0x230, 0x234, 0x130, 0x134, 0x334};
uint16_t baseport = 0x330;
uint16_t statusport = 0x330;
uint16_t commandport0 = 0x330;
uint16_t commandport1 = 0x331;
uint16_t dataport_out = 0x331;
uint16_t dataport_in = 0x331;
uint16_t interruptport = 0x332;
uint16_t board_to_find = 0xFFFF;

host_adapter ha[MAX_HOST_ADAPTERS];
int8_t num_host_adapters_found = 0;
int8_t active_ha = 0;

uint8_t int_num = 0;
uint8_t intmask = 0;
uint8_t ha_ID = 0;
uint8_t ha_type = 0;
uint8_t firmwarerev_byte0 = 0;
uint8_t firmwarerev_byte1 = 0;

uint8_t ccb_addr[20][3];
uint8_t* allbufptr = nullptr;

interrupt_handler OLD_VECTOR = nullptr;

uint32_t thistime = 0;
uint16_t fulltimercount = 0;
uint16_t lasttimercount = 0;

namespace {

constexpr uint32_t PARAGRAPHS_PER_BUFFER = 0x1000;
constexpr uint32_t MAILBOX_AREA_BYTES = 4 * 2 * NUM_MAILBOXES;

// Adapter commands.
constexpr uint8_t CMD_MAILBOX_INIT = 0x01;
constexpr uint8_t CMD_INQUIRY = 0x04;
constexpr uint8_t CMD_CONFIGURATION = 0x0B;
constexpr uint8_t CMD_ECHO = 0x1F;
constexpr uint8_t ECHO_BYTE = 0x55;

// Interrupt controllers and DMA controller.
constexpr uint16_t PIC1_COMMAND = 0x20;
constexpr uint16_t PIC2_COMMAND = 0xA0;
constexpr uint16_t PIC2_MASK = 0xA1;
constexpr uint8_t EOI = 0x20;
constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint16_t TIMER_CHANNEL0 = 0x40;

// Whether set_active_host_adapter replaced the adapter's vector, so that a
// failure after it can put the old one back.
bool adapter_vector_saved = false;

void set_port_variables()
{
    commandport0 = statusport = baseport;
    commandport1 = dataport_out = dataport_in = uint16_t(baseport + 1);
    interruptport = uint16_t(baseport + 2);
}

void read_board_option()
{
    board_to_find = 0xFFFF;
    uint8_t* tail = get_commandline_address();
    // The tail holds at most 126 characters before its CR.
    const unsigned length = tail[0] < 126 ? tail[0] : 126;
    tail[length + 1] = 0;
    const char* text = reinterpret_cast<const char*>(tail + 1);
    const char* option = std::strstr(text, "-P");
    if (!option)
        option = std::strstr(text, "-p");
    if (!option)
        return;
    unsigned int port = 0;
    if (std::sscanf(option + 2, "%x", &port) != 1)
        return;
    // A number wider than a port names none of the six.
    board_to_find = port > 0xFFFF ? 0 : uint16_t(port);
}

// Waits until (status & mask) == want; 1 once timercount passes `budget`.
int wait_status(uint8_t mask, uint8_t want, uint16_t budget)
{
    while ((port_in(statusport) & mask) != want)
        if (timercount > budget)
            return 1;
    return 0;
}

// Waits for a reply byte in base + 1; 1 once timercount reaches `limit`.
int wait_reply_byte(uint16_t limit)
{
    while (!(port_in(statusport) & STATUS_DATA_IN))
        if (timercount >= limit)
            return 1;
    return 0;
}

// Waits for the command-complete flag; 1 once timercount reaches `limit`.
int wait_command_done(uint16_t limit)
{
    while (!(port_in(interruptport) & INTR_CMD_DONE))
        if (timercount >= limit)
            return 1;
    return 0;
}

// One candidate port: self-test, idle, echo of 55h with its completion flag.
// 0 found; 1 failed (the interrupt flags get reset); 2 passed over.
int probe_port()
{
    timercount = 0;
    uint8_t status = port_in(statusport);
    if (status == STATUS_NO_DEVICE)
        return 2;
    while (status & STATUS_SELFTEST) {
        if (timercount > 3)
            return 2;
        status = port_in(statusport);
    }

    timercount = 0;
    tickcount = 0;
    for (;;) {
        status = port_in(statusport);
        if (status == STATUS_NO_DEVICE)
            return 2;
        if (status & STATUS_IDLE)
            break;
        if (timercount > 2)
            return 2;
    }

    port_out(commandport1, CMD_ECHO);
    if (wait_status(STATUS_CMD_FULL, 0, 2))
        return 1;
    port_out(commandport1, ECHO_BYTE);
    if (wait_status(STATUS_CMD_FULL, 0, 2))
        return 1;

    bool echoed = false;
    while (timercount <= 2) {
        if (port_in(statusport) & STATUS_DATA_IN) {
            if (port_in(dataport_in) != ECHO_BYTE)
                return 1;
            echoed = true;
            break;
        }
    }
    if (!echoed)
        return 1;

    while (timercount < 2) {
        if ((port_in(interruptport) & (INTR_PENDING | INTR_CMD_DONE)) == (INTR_PENDING | INTR_CMD_DONE)) {
            port_out(commandport0, CTRL_INT_RESET);
            return 0;
        }
    }
    return 1;
}

int decode_dma_byte(uint8_t value, host_adapter& entry)
{
    switch (value) {
    case 0x80: entry.DMA = 7; return 0;
    case 0x40: entry.DMA = 6; return 0;
    case 0x20: entry.DMA = 5; return 0;
    case 0x01: entry.DMA = 0; return 0;
    default: return 1;
    }
}

int decode_interrupt_byte(uint8_t value, host_adapter& entry)
{
    int line;
    switch (value) {
    case 0x01: line = 9; break;
    case 0x02: line = 10; break;
    case 0x04: line = 11; break;
    case 0x08: line = 12; break;
    case 0x20: line = 14; break;
    case 0x40: line = 15; break;
    default: return 1;
    }
    entry.interruptnum = int8_t(line);
    entry.intvector = uint8_t(0x70 + line - 8);
    entry.intmask = uint8_t(1u << (line - 8));
    return 0;
}

void program_dma_channel(int8_t channel)
{
    switch (channel) {
    case 0:
        port_out(0x0B, 0xC0);
        port_out(0x0A, 0x00);
        break;
    case 5:
    case 6:
    case 7:
        port_out(0xD6, uint8_t(0xC0 + channel - 4));
        port_out(0xD4, uint8_t(channel - 4));
        break;
    default: break;
    }
}

}  // namespace

int16_t initAHA()
{
    if (allocate_buffers(2) != 0) {
        con_printf("\n\aCan't allocate memory for data buffers; exiting program");
        dos_exit(RUN_FAILED);
    }
    bufa = allbufptr;
    bufb = allbufptr + BUFFER_BYTES;
    std::memset(allbufptr, 0, 2 * BUFFER_BYTES);

    timeout = 3600;
    normal_attribute = 0x07;
    highlight_attribute = 0x70;

    // The CCBs and mailboxes live in the program image, as zeroed statics.
    void* ccb_storage = dma_static_storage(NUM_CCBS * sizeof(ccb_record));
    void* mailbox_storage = dma_static_storage(MAILBOX_AREA_BYTES);
    if (!ccb_storage || !mailbox_storage) {
        free_buffers();
        return 5;
    }
    std::memset(ccb_storage, 0, NUM_CCBS * sizeof(ccb_record));
    std::memset(mailbox_storage, 0, MAILBOX_AREA_BYTES);
    ccb = static_cast<volatile ccb_record*>(ccb_storage);
    mailbox = static_cast<volatile uint8_t(*)[4]>(mailbox_storage);

    fill_ccb_addr_list();
    for (int i = 0; i < NUM_CCBS; ++i) {
        ccb[i].cmd_length = 6;
        ccb[i].sense_length = 0xFF;
        for (int b = 0; b < 6; ++b)
            ccb[i].command[b] = 0;
    }

    set_up_timer();
    read_board_option();

    adapter_vector_saved = false;
    int16_t result = 0;
    num_host_adapters_found = find_1540_boards(board_to_find);
    if (num_host_adapters_found == 0) {
        result = 5;
    } else if (set_active_host_adapter(0) != 0) {
        mask_DMA_channel();
        if (adapter_vector_saved)
            restore_int_vector(int_num);
        result = 5;
    }
    if (result == 5) {
        restore_int_1C();
        free_buffers();
    }
    return result;
}

int allocate_buffers(int units)
{
    void* block = nullptr;
    const int rc = dos_allocate(uint32_t(units) * PARAGRAPHS_PER_BUFFER, &block);
    if (rc == 0)
        allbufptr = static_cast<uint8_t*>(block);
    return rc;
}

int free_buffers()
{
    if (!allbufptr)
        return 0;
    const int rc = dos_free(allbufptr);
    if (rc == 0)
        allbufptr = bufa = bufb = nullptr;
    return rc;
}

int8_t find_1540_boards(uint16_t port_to_find)
{
    int first = 0;
    int count = 6;
    if (port_to_find != 0xFFFF) {
        count = 0;
        for (int i = 0; i < 6; ++i)
            if (baseports[i] == port_to_find) {
                first = i;
                count = 1;
                break;
            }
    }

    for (int i = first; i < first + count; ++i)
        port_out(baseports[i], CTRL_HARD_RESET);

    int k = 0;
    // The table holds four: a fifth adapter is not probed.
    for (int i = first; i < first + count && k < MAX_HOST_ADAPTERS; ++i) {
        baseport = baseports[i];
        set_port_variables();
        const int probe = probe_port();
        if (probe == 2)
            continue;
        if (probe == 1) {
            clear_AHA_interrupts();
            continue;
        }
        ha[k].baseport = baseport;
        if (read_configuration(k) == 0)
            ++k;
    }
    num_host_adapters_found = int8_t(k);
    return int8_t(k);
}

int read_configuration(int k)
{
    // The later bytes and the completion flag each get the budget of the
    // first, so that a board that stops answering cannot hang the start.
    port_out(commandport1, CMD_CONFIGURATION);
    timercount = 0;
    if (wait_reply_byte(2))
        return 1;
    if (decode_dma_byte(port_in(dataport_in), ha[k]))
        return 3;

    timercount = 0;
    if (wait_reply_byte(2))
        return 1;
    if (decode_interrupt_byte(port_in(dataport_in), ha[k]))
        return 4;

    timercount = 0;
    if (wait_reply_byte(2))
        return 1;
    ha[k].hostID = port_in(dataport_in);

    timercount = 0;
    if (wait_command_done(2))
        return 1;
    port_out(commandport0, CTRL_INT_RESET);
    return 0;
}

int set_active_host_adapter(int index)
{
    if (index < 0 || index >= num_host_adapters_found)
        return 1;
    active_ha = int8_t(index);
    baseport = ha[index].baseport;
    int_num = ha[index].intvector;
    intmask = ha[index].intmask;
    ha_ID = ha[index].hostID;
    set_port_variables();

    if (init_mailbox() != 0)
        return 1;
    mask_DMA_channel();
    program_dma_channel(ha[index].DMA);

    get_int_vector(int_num);
    set_int_vector(int_num);
    adapter_vector_saved = true;

    port_out(PIC2_MASK, uint8_t(port_in(PIC2_MASK) & ~intmask));

    if (host_adapter_inquiry() != 0)
        return 1;
    return 0;
}

int init_mailbox()
{
    const uint32_t address = physical_address(mailbox);
    const uint8_t parameters[4] = {NUM_MAILBOXES, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    timercount = 0;
    port_out(commandport1, CMD_MAILBOX_INIT);
    for (uint8_t parameter : parameters) {
        while (port_in(statusport) & STATUS_CMD_FULL)
            if (key_waiting() || timercount > 2)
                return 1;
        port_out(commandport1, parameter);
    }
    while (!(port_in(interruptport) & INTR_CMD_DONE))
        if (key_waiting() || timercount > 2)
            return 1;
    port_out(commandport0, CTRL_INT_RESET);
    return 0;
}

int host_adapter_inquiry()
{
    uint8_t reply[4];
    timercount = 0;
    port_out(commandport1, CMD_INQUIRY);
    for (uint8_t& byte : reply) {
        if (wait_reply_byte(3))
            return 1;
        byte = port_in(dataport_in);
    }
    ha_type = reply[0];
    firmwarerev_byte0 = reply[2];
    firmwarerev_byte1 = reply[3];
    // The completion flag shares the reply's budget.
    if (wait_command_done(3))
        return 1;
    port_out(commandport0, CTRL_INT_RESET);
    return 0;
}

void releaseAHA()
{
    free_buffers();
    mask_DMA_channel();
    restore_int_vector(int_num);
}

void get_int_vector(uint8_t n) { OLD_VECTOR = dos_get_vector(n); }
void set_int_vector(uint8_t n) { dos_set_vector(n, INT_HANDLER); }
void restore_int_vector(uint8_t n) { dos_set_vector(n, OLD_VECTOR); }

void mask_DMA_channel() { port_out(PIC2_MASK, uint8_t(port_in(PIC2_MASK) | intmask)); }

void fill_ccb_addr_list()
{
    for (int i = 0; i < NUM_CCBS; ++i) {
        const uint32_t address = physical_address(&ccb[i]);
        ccb_addr[i][0] = uint8_t(address >> 16);
        ccb_addr[i][1] = uint8_t(address >> 8);
        ccb_addr[i][2] = uint8_t(address);
    }
}

void clear_AHA_interrupts() { port_out(commandport0, CTRL_INT_RESET); }

uint8_t* get_commandline_address() { return psp_command_tail(); }

void INT_HANDLER()
{
    // Tick count and timer count, read again until the tick did not move
    // between them.
    uint16_t ticks;
    uint16_t count;
    do {
        ticks = uint16_t(bios_tick_count());
        port_out(TIMER_CONTROL, 0x00);
        const uint8_t low = port_in(TIMER_CHANNEL0);
        const uint8_t high = port_in(TIMER_CHANNEL0);
        count = uint16_t(~(low | high << 8));
    } while (ticks != uint16_t(bios_tick_count()));
    const uint32_t elapsed = (uint32_t(ticks) << 16 | count) - thistime;
    fulltimercount = uint16_t(elapsed >> 16);
    lasttimercount = uint16_t(elapsed);

    port_out(PIC1_COMMAND, EOI);
    port_out(PIC2_COMMAND, EOI);
}
