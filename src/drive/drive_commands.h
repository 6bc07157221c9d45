// The commands the utility sends to the drive: operation codes, the fixed
// bytes of their CDBs, the parameters the operations build them from, and
// the one way a single command is issued and judged (issue_repeat_once).
#pragma once

#include <cstdint>

// ---- Operation codes -----------------------------------------------------------------
constexpr uint8_t TEST_UNIT_READY = 0x00;
constexpr uint8_t FORMAT_UNIT = 0x04;
constexpr uint8_t READ_DEFECT_DATA = 0x37;
constexpr uint8_t WRITE_BUFFER = 0x3B;
constexpr uint8_t FORMAT_RESERVED_AREAS = 0xE4;
constexpr uint8_t READ_RESERVED_SECTORS = 0xE8;
constexpr uint8_t WRITE_RESERVED_SECTORS = 0xEA;
constexpr uint8_t SECURITY_ACCESS = 0xEC;
constexpr uint8_t EEPROM_ACCESS = 0xED;  // byte 1 says read or write

// ---- Fixed field values ------------------------------------------------------------------
constexpr uint8_t EEPROM_READ = 0x00;       // READ EEPROM, byte 1
constexpr uint8_t EEPROM_WRITE = 0x01;      // WRITE EEPROM, byte 1
constexpr uint8_t EEPROM_ONE_BYTE = 0x01;   // READ EEPROM byte 4 in a single read
constexpr uint8_t RESERVED_FLAGS = 0x4F;    // READ/WRITE RESERVED SECTORS byte 7
constexpr uint8_t FORMAT_TRACK = 0xCF;      // byte 7 of a WRITE RESERVED SECTORS that formats its track
constexpr uint8_t DOWNLOAD_EXECUTE = 0x04;  // WRITE BUFFER mode: run the code from RAM
constexpr uint8_t DOWNLOAD_SAVE = 0x05;     // WRITE BUFFER mode: store it in the reserved area
constexpr uint8_t PRIMARY_ID = 0x10;        // WRITE BUFFER buffer IDs
constexpr uint8_t CONFIG_ID = 0x15;
constexpr uint8_t OVERLAY1_ID = 0x18;
constexpr uint8_t OVERLAY2_ID = 0x1C;
constexpr uint32_t CODE_DOWNLOAD_LENGTH = 0x10000;   // WRITE BUFFER bytes 6-8 of a code download: 64 KB
constexpr uint32_t CONFIG_DOWNLOAD_LENGTH = 0x8000;  // ... and of the configuration's: 32 KB
constexpr uint16_t SECTOR_BYTES = 512;

// ---- Parameters the operations build CDBs from -----------------------------------------
// Single-byte EEPROM access: element 2 address high, 3 address low, 4 data;
// or, element by element, the CDB of a read/write channel write.
extern uint8_t scsi_byte[10];
// The WRITE BUFFER of a download and save: mode, buffer ID and the 24-bit
// parameter list length, most significant byte first.
extern uint8_t wrbuffer_mode;
extern uint8_t wrbuffer_id;
extern uint8_t wrbuffer_msb;
extern uint8_t wrbuffer_nsb;
extern uint8_t wrbuffer_lsb;
// The utility's running buffer offset, handed to setbufferstart where data
// must land elsewhere than at offset 0.
extern uint16_t bufaddr;

// ---- The repeat-once issue ------------------------------------------------------------------
// Outcomes: the command succeeded; it did not complete (a time-out, a bus
// reset, a key: the operation's time-out branch, the statuses are not looked
// at); it failed twice (the operation's error branch, check_returncodes has
// reported it).
constexpr int ISSUE_DONE = 0;
constexpr int ISSUE_TIMEOUT = 1;
constexpr int ISSUE_ERROR = 2;
// A step that reads twice and compares: both reads done, the two differ.
constexpr int READS_DIFFER = 3;

// Runs the CDB (6 or 10 bytes) in the single-command slot with the buffer
// and start offset in force; a completion with bad status is repeated once,
// silently.  rci, hoststatus and targstatus hold the last attempt's.
int issue_repeat_once(const uint8_t* cdb, int length);
// The same for a 10-byte CDB given byte by byte.
int issue10(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
            uint8_t byte7, uint8_t byte8, uint8_t byte9);

// The judge-and-exit step of an operation that cannot go on without its
// command: a time-out says `timeout_text`, an error (check_returncodes has
// reported it) `error_text`, and either ends the program; any other outcome
// returns.  `name` fills a %s of either text.
void exit_unless_done(int outcome, const char* timeout_text, const char* error_text, const char* name = nullptr);
