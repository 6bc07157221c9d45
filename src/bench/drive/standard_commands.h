// The SCSI-2 commands the drive serves: TEST UNIT READY, REQUEST SENSE,
// INQUIRY, FORMAT UNIT, READ DEFECT DATA and WRITE BUFFER (modes 04h and
// 05h).  For each, as the command table uses them: its own CDB checks
// (`..._fields`), its duration (`..._us`) and its handler; `corrupt` (an
// armed fault) changes a byte of the data moved.
#pragma once

#include <optional>

#include "bench/drive/drive_state.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench::standard {

Completion test_unit_ready(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);
Completion request_sense(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);
Completion inquiry(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

std::optional<Sense> format_unit_fields(const DriveState& state, const std::uint8_t* cdb);
Completion format_unit(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

micros read_defect_data_us(const DriveState& state, const std::uint8_t* cdb);
Completion read_defect_data(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

std::optional<Sense> write_buffer_fields(const DriveState& state, const std::uint8_t* cdb);
micros write_buffer_us(const DriveState& state, const std::uint8_t* cdb);
Completion write_buffer(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

}  // namespace bench::standard
