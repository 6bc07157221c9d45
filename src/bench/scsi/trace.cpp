#include "bench/scsi/trace.h"

#include <cinttypes>
#include <cstdio>

#include "bench/scsi/sense_format.h"
#include "bench/scsi/sense_names.h"

namespace bench {

namespace {

// The width pads the whole seconds only and does not cut them: 1,500,000 us at width 5 gives four
// blanks and "1.500000", 12 characters, which is what no_duration fills.
std::string seconds(micros us, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*" PRId64 ".%06" PRId64, width, us / us_per_s, us % us_per_s);
    return buf;
}

constexpr int time_width = 10;
constexpr int duration_width = 5;
// The duration column left blank: its digits, the point and the microseconds.
const std::string no_duration(duration_width + 7, ' ');

}  // namespace

std::string command_trace_line(const ScsiCommand& cmd, const CommandLabel& label, const CommandEnd& end)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " id=%d %-22s cdb=", end.id, label.name);
    std::string line = seconds(end.end_us, time_width) + " " + seconds(end.duration_us, duration_width) + buf;
    for (std::size_t i = 0; i < cmd.cdb_length; ++i) {
        if (i)
            line += ' ';
        if (label.masked_bytes & (1u << i))
            line += "**";
        else {
            std::snprintf(buf, sizeof buf, "%02X", cmd.cdb[i]);
            line += buf;
        }
    }
    line += " " + end.outcome;
    if (const std::optional<Sense> s = fixed_sense_condition(end.sense)) {
        std::snprintf(buf, sizeof buf, " sense=%02X/%02X/%02X (", s->key, s->asc, s->ascq);
        line += buf + sense_name(*s) + ")";
    }
    line += " bytes=" + std::to_string(end.bytes_moved);
    if (!end.note.empty())
        line += " (" + end.note + ")";
    return line;
}

std::string event_trace_line(micros at_us, const std::string& what)
{
    return seconds(at_us, time_width) + " " + no_duration + " " + what;
}

}  // namespace bench
