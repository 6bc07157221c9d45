#include "hostadapter/status.h"

#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"

namespace {

// The adapter stores the sense bytes directly after the CDB, wherever the
// CDB's own length puts them.
uint8_t sense_byte(int8_t cmd, int k)
{
    const volatile uint8_t* record = reinterpret_cast<const volatile uint8_t*>(&ccb[cmd]);
    return record[18 + ccb[cmd].cmd_length + k];
}

}  // namespace

uint8_t get_host_status(int8_t cmd) { return ccb[cmd].host_status; }
uint8_t get_targ_status(int8_t cmd) { return ccb[cmd].targ_status; }
uint8_t get_sensekey(int8_t cmd) { return sense_byte(cmd, 2); }
uint8_t get_sensecode(int8_t cmd) { return sense_byte(cmd, 12); }
uint8_t get_sensebyte14(int8_t cmd) { return sense_byte(cmd, 14); }
uint8_t get_host_ID() { return ha_ID; }
