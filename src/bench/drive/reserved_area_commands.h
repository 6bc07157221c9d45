// The family's commands on the reserved area: FORMAT RESERVED AREAS (E4h),
// READ RESERVED SECTORS (E8h) and WRITE RESERVED SECTORS (EAh).  For each,
// as the command table uses them: its own CDB checks (`..._fields`), its
// duration (`..._us`) and its handler; `corrupt` (an armed fault) changes a
// byte of the data moved.
#pragma once

#include <optional>

#include "bench/drive/drive_state.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench::reserved {

Completion format_reserved_areas(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

std::optional<Sense> read_sectors_fields(const DriveState& state, const std::uint8_t* cdb);
micros read_sectors_us(const DriveState& state, const std::uint8_t* cdb);
Completion read_sectors(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

std::optional<Sense> write_sectors_fields(const DriveState& state, const std::uint8_t* cdb);
micros write_sectors_us(const DriveState& state, const std::uint8_t* cdb);
Completion write_sectors(DriveState& state, const ScsiCommand& cmd, DataPhase& data, bool corrupt);

}  // namespace bench::reserved
