// The SCSI-2 commands the drive serves: TEST UNIT READY, REQUEST SENSE,
// INQUIRY, FORMAT UNIT, READ DEFECT DATA and WRITE BUFFER (modes 04h and
// 05h).  For each, as the command table uses them: its own CDB checks
// (`..._fields`), its duration (`..._us`) and its handler; `corrupt` (an
// armed fault) changes a byte of the data moved.
#pragma once

#include "bench/drive/drive_state.h"

namespace bench::standard {

CommandRun test_unit_ready, request_sense, inquiry;
CommandFields format_unit_fields;
CommandRun format_unit;
CommandDuration read_defect_data_us;
CommandRun read_defect_data;
CommandFields write_buffer_fields;
CommandDuration write_buffer_us;
CommandRun write_buffer;

}  // namespace bench::standard
