#include "bench/scsi/scsi.h"

#include <cinttypes>

namespace bench {

void ScsiBus::reset(bool by_initiator)
{
    for (ScsiTarget* t : targets_)
        if (t)
            t->bus_reset();
    if (!by_initiator && target_reset_listener_)
        target_reset_listener_();
    if (trace_) {
        const micros t = clock_.now_us();
        std::fprintf(trace_, "%10" PRId64 ".%06" PRId64 " bus reset (%s)\n", t / us_per_s, t % us_per_s,
                     by_initiator ? "adapter" : "target");
        std::fflush(trace_);
    }
}

void ScsiBus::trace(int id, const ScsiCommand& cmd, const std::string& outcome, const std::vector<std::uint8_t>& sense,
                    std::size_t bytes_moved)
{
    if (!trace_)
        return;
    const micros t = clock_.now_us();
    std::fprintf(trace_, "%10" PRId64 ".%06" PRId64 " id=%d %-22s cdb=", t / us_per_s, t % us_per_s, id,
                 scsi_command_name(cmd));
    for (int i = 0; i < cmd.cdb_length; ++i) {
        // The access key of SECURITY ACCESS never reaches a trace.
        if (cmd.opcode() == 0xEC && i >= 4 && i <= 8)
            std::fputs(i ? " **" : "**", trace_);
        else
            std::fprintf(trace_, i ? " %02X" : "%02X", cmd.cdb[std::size_t(i)]);
    }
    std::fprintf(trace_, " %s", outcome.c_str());
    if (sense.size() >= 14)
        std::fprintf(trace_, " sense=%02X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
    std::fprintf(trace_, " bytes=%zu\n", bytes_moved);
    std::fflush(trace_);
}

void ScsiBus::note(int id, const std::string& text)
{
    if (!trace_)
        return;
    const micros t = clock_.now_us();
    std::fprintf(trace_, "%10" PRId64 ".%06" PRId64 " id=%d %s\n", t / us_per_s, t % us_per_s, id, text.c_str());
    std::fflush(trace_);
}

const char* scsi_opcode_name(std::uint8_t opcode)
{
    switch (opcode) {
    case 0x00: return "TEST UNIT READY";
    case 0x03: return "REQUEST SENSE";
    case 0x04: return "FORMAT UNIT";
    case 0x12: return "INQUIRY";
    case 0x37: return "READ DEFECT DATA";
    case 0x3B: return "WRITE BUFFER";
    case 0xE4: return "FORMAT RESERVED AREAS";
    case 0xE8: return "READ RESERVED SECTORS";
    case 0xEA: return "WRITE RESERVED SECTORS";
    case 0xEC: return "SECURITY ACCESS";
    case 0xED: return "READ/WRITE EEPROM";
    default: return "UNKNOWN";
    }
}

const char* scsi_command_name(const ScsiCommand& cmd)
{
    if (cmd.opcode() == 0xED && cmd.cdb[1] == 0x00)
        return "READ EEPROM";
    if (cmd.opcode() == 0xED && cmd.cdb[1] == 0x01)
        return "WRITE EEPROM";
    return scsi_opcode_name(cmd.opcode());
}

}  // namespace bench
