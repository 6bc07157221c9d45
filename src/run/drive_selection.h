// Choosing the drive: its SCSI ID typed by the operator and probed.
#pragma once

#include <cstdint>

extern uint8_t ID;          // the drive's SCSI ID as typed, 0-7
extern uint8_t hostID;      // the host adapter's own SCSI ID

// Returns once a device other than the adapter answers at the typed ID.
void select_drive();
