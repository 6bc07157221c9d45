// The family's EEPROM commands, EDh: READ EEPROM (byte 1 = 00h) returns the
// addressed byte as its one byte of data; WRITE EEPROM (01h) stores byte 4
// there, with no data phase.  As the command table uses them: the CDB checks
// (`eeprom_fields`), the durations (`..._us`) and the handlers; `corrupt` (an
// armed fault) inverts the byte read or stored.
#pragma once

#include "bench/drive/drive_state.h"

namespace bench::eeprom {

CommandFields eeprom_fields;
CommandDuration read_us, write_us;
CommandRun read, write;

}  // namespace bench::eeprom
