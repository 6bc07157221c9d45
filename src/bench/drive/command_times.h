// How long the drive's commands take: a 5,400 rpm spindle, 5 MB/s on the
// bus, a serial EEPROM with a 10 ms write cycle.
#pragma once

#include <cstddef>

#include "bench/pc/scheduler.h"

namespace bench::command_time {

constexpr micros refusal_us = 250;
constexpr micros test_unit_ready_us = 300;
constexpr micros sense_or_inquiry_us = 400;
constexpr micros security_access_us = 600;
constexpr micros eeprom_read_us = 2 * us_per_ms;
constexpr micros eeprom_write_us = 12 * us_per_ms;
constexpr micros seek_us = 14 * us_per_ms;
constexpr micros revolution_us = 11111;
constexpr micros code_start_us = 750 * us_per_ms;
constexpr micros format_unit_us = 38 * us_per_s;
constexpr micros format_reserved_areas_us = 46 * us_per_s;

inline micros bus_us(std::size_t bytes) { return micros(bytes) / 5; }

// A seek, half a turn, the sectors passing under the head, and for a write
// one more turn to verify.
inline micros medium_us(int sectors, bool write, int sectors_per_track)
{
    return seek_us + revolution_us / 2 + micros(sectors) * revolution_us / sectors_per_track +
           (write ? revolution_us : 0);
}

}  // namespace bench::command_time
