// The family's commands on the reserved area: FORMAT RESERVED AREAS (E4h),
// READ RESERVED SECTORS (E8h) and WRITE RESERVED SECTORS (EAh).  For each,
// as the command table uses them: its own CDB checks (`..._fields`), its
// duration (`..._us`) and its handler; `corrupt` (an armed fault) changes a
// byte of the data moved.
#pragma once

#include "bench/drive/drive_state.h"

namespace bench::reserved {

CommandRun format_reserved_areas;
CommandFields read_sectors_fields;
CommandDuration read_sectors_us;
CommandRun read_sectors;
CommandFields write_sectors_fields;
CommandDuration write_sectors_us;
CommandRun write_sectors;

}  // namespace bench::reserved
