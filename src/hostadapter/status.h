// Status and sense accessors: one byte each from a CCB after its command, or
// the adapter's own SCSI ID.  Sense byte k lies right after the CDB, at CCB
// offset 18 + cmd_length + k, and means something only after target status 02h.
#pragma once

#include <cstdint>

constexpr uint8_t HOST_SELECTION_TIMEOUT = 0x11;  // host status: no device answered at the target ID
constexpr uint8_t TARGET_CHECK_CONDITION = 0x02;  // target status: sense data were fetched

uint8_t get_host_status(int8_t cmd);  // 00h no adapter error, 11h selection time-out
uint8_t get_targ_status(int8_t cmd);  // 00h good, 02h CHECK CONDITION
uint8_t get_sensekey(int8_t cmd);     // sense byte 2 whole: key and flag bits
uint8_t get_sensecode(int8_t cmd);    // sense byte 12, the additional sense code
uint8_t get_sensebyte14(int8_t cmd);  // sense byte 14, the field-replaceable-unit byte
uint8_t get_host_ID();
