// The family's EEPROM commands, EDh: READ EEPROM (byte 1 = 00h) returns the
// addressed byte as its one byte of data; WRITE EEPROM (01h) stores byte 4
// there, with no data phase.  As the command table uses them: the CDB checks
// (`eeprom_fields`), the durations (`..._us`) and the handlers; `corrupt` (an
// armed fault) inverts the byte read or stored.
#pragma once

#include <optional>

#include "bench/drive/drive_state.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench::eeprom {

// READ EEPROM returns one byte.
constexpr std::uint32_t read_bytes = 1;

std::optional<Sense> eeprom_fields(const DriveState& state, const std::uint8_t* cdb);
micros read_us(const DriveState& state, const std::uint8_t* cdb);
micros write_us(const DriveState& state, const std::uint8_t* cdb);
Completion read(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);
Completion write(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

}  // namespace bench::eeprom
