// Host adapter discovery and initialisation: the data buffer block, the CCB
// addresses, the probe of the candidate base ports, the adapter's
// configuration, mailbox registration, the DMA channel, the interrupt line and
// the adapter's identity.  initAHA is the first call into the library.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---- Adapter ports --------------------------------------------------------------
// Status register bits.
constexpr uint8_t STATUS_SELFTEST = 0x80;   // self-test in progress
constexpr uint8_t STATUS_IDLE = 0x10;       // ready for an adapter command
constexpr uint8_t STATUS_CMD_FULL = 0x08;   // command/parameter register not yet taken
constexpr uint8_t STATUS_DATA_IN = 0x04;    // a reply byte waits in base + 1
constexpr uint8_t STATUS_NO_DEVICE = 0xFF;  // nothing answers at the port
// Interrupt flags register bits.
constexpr uint8_t INTR_PENDING = 0x80;
constexpr uint8_t INTR_CMD_DONE = 0x04;
constexpr uint8_t INTR_SCSI_RESET = 0x88;  // exact value: pending + SCSI bus reset detected
// Control register values.
constexpr uint8_t CTRL_HARD_RESET = 0x80;
constexpr uint8_t CTRL_INT_RESET = 0x20;
constexpr uint8_t CTRL_SCSI_RESET = 0x10;
constexpr uint8_t CTRL_HARD_SCSI_RESET = 0x90;

extern const uint16_t baseports[6];  // probed in this order: 330h, 230h, 234h, 130h, 134h, 334h
extern uint16_t baseport;            // base of the adapter probed or in use (default 330h)
extern uint16_t statusport;          // base + 0, read: status
extern uint16_t commandport0;        // base + 0, write: control
extern uint16_t commandport1;        // base + 1: commands and parameters
extern uint16_t dataport_out;        // base + 1
extern uint16_t dataport_in;         // base + 1: reply bytes
extern uint16_t interruptport;       // base + 2: interrupt flags
extern uint16_t board_to_find;       // port named by "-P"/"-p", FFFFh for all six

// ---- Adapters found ------------------------------------------------------------------
struct host_adapter {
    uint16_t baseport;                 // base I/O port
    int8_t slot;                       // not used in this system
    uint16_t slotaddr;                 // not used in this system
    int8_t interruptnum;               // interrupt line 9, 10, 11, 12, 14 or 15
    uint8_t intvector;                 // its vector, 71h-77h
    uint8_t intmask;                   // its bit in the secondary controller's mask (port A1h)
    int8_t DMA;                        // DMA channel 0, 5, 6 or 7
    int8_t BIOSenabled;                // not used in this system
    int32_t BIOSaddress;               // not used in this system
    uint8_t hostID;                    // the adapter's own SCSI ID, third configuration byte whole
    uint8_t temphostID;                // not used in this system
    int8_t SCSIreset_with_boardreset;  // not used in this system
};
constexpr int MAX_HOST_ADAPTERS = 4;
extern host_adapter ha[MAX_HOST_ADAPTERS];
extern int8_t num_host_adapters_found;  // valid entries of ha
extern int8_t active_ha;                // entry in use, 0 after initAHA

// ---- Copies of the active adapter ---------------------------------------------------
extern uint8_t int_num;            // interrupt vector of its line
extern uint8_t intmask;            // mask bit of its line in port A1h
extern uint8_t ha_ID;              // its own SCSI ID
extern uint8_t ha_type;            // board type byte of the inquiry reply
extern uint8_t firmwarerev_byte0;  // firmware revision, kept, not shown
extern uint8_t firmwarerev_byte1;

// ---- DMA-reachable memory -------------------------------------------------------------
extern uint8_t ccb_addr[20][3];  // physical address of each CCB, bits 23-16 first
extern uint8_t* allbufptr;       // the 131 072-byte block of the two data buffers (buffers.h)

// ---- Interrupt time stamp (command timing of the test library) --------------------------
extern uint32_t thistime;        // start stamp: BIOS tick low word, timer count
extern uint16_t fulltimercount;  // stamp difference at the last interrupt, high word
extern uint16_t lasttimercount;  // low word

// ---- The adapter's interrupt vector ------------------------------------------------
extern interrupt_handler OLD_VECTOR;  // the vector get_int_vector saved
void get_int_vector(uint8_t n);       // saves vector n in OLD_VECTOR
void set_int_vector(uint8_t n);       // installs INT_HANDLER on vector n
void restore_int_vector(uint8_t n);   // puts OLD_VECTOR back on vector n

int16_t initAHA();  // 0 ready, 5 no adapter could be made ready
// Gives back what a successful initAHA holds of the adapter: the buffer block,
// the interrupt line (masked) and the adapter's vector.  The exit service's
// first step.
void releaseAHA();
int allocate_buffers(int units);                 // units of 64 KB; 0 or the DOS error code
int free_buffers();                              // 0 or the DOS error code
int8_t find_1540_boards(uint16_t port_to_find);  // adapters recorded in ha
int read_configuration(int k);                   // 0, 1 reply late, 3 DMA byte or 4 interrupt byte not valid
int set_active_host_adapter(int index);          // 0 active, 1 failed
int init_mailbox();                              // 0, 1 on time-out or a key waiting
int host_adapter_inquiry();                      // 0, 1 on time-out
void mask_DMA_channel();                         // masks the active adapter's interrupt line
void fill_ccb_addr_list();
void clear_AHA_interrupts();         // 20h to the control register
uint8_t* get_commandline_address();  // PSP offset 80h: length byte, text, CR
void INT_HANDLER();
