#include "bench/scsi/sense_names.h"

#include <array>

namespace bench {

namespace {

constexpr std::array<const char*, 16> key_names{
    "NO SENSE",       "RECOVERED ERROR", "NOT READY",   "MEDIUM ERROR",    "HARDWARE ERROR", "ILLEGAL REQUEST",
    "UNIT ATTENTION", "DATA PROTECT",    "BLANK CHECK", "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",  "RESERVED",
};

struct CodeName {
    std::uint8_t asc;
    std::uint8_t ascq;
    const char* name;
};

constexpr CodeName code_names[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x04, 0x00, "logical unit not ready, cause not reportable"},
    {0x04, 0x01, "logical unit is in process of becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing command required"},
    {0x0C, 0x00, "write error"},
    {0x11, 0x00, "unrecovered read error"},
    {0x15, 0x00, "random positioning error"},
    {0x18, 0x00, "recovered data with error correction applied"},
    {0x19, 0x00, "defect list error"},
    {0x1A, 0x00, "parameter list length error"},
    {0x1C, 0x00, "defect list not found"},
    {0x1C, 0x01, "primary defect list not found"},
    {0x1C, 0x02, "grown defect list not found"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x24, 0x00, "invalid field in cdb"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, 0x00, "invalid field in parameter list"},
    {0x29, 0x00, "power on, reset, or bus device reset occurred"},
    {0x29, 0x01, "power on occurred"},
    {0x29, 0x02, "scsi bus reset occurred"},
    {0x29, 0x03, "bus device reset function occurred"},
    {0x29, 0x04, "device internal reset"},
    {0x29, 0x07, "i_t nexus loss occurred"},
    {0x2A, 0x03, "reservations preempted"},
    {0x2A, 0x04, "reservations released"},
    {0x2A, 0x05, "registrations preempted"},
    {0x31, 0x00, "medium format corrupted"},
    {0x32, 0x00, "no defect spare location available"},
    {0x3F, 0x01, "microcode has been changed"},
    {0x3F, 0x0E, "reported luns data has changed"},
    {0x44, 0x00, "internal target failure"},
    {0x47, 0x00, "scsi parity error"},
};

}  // namespace

// The mask keeps the index inside the 16 entries whatever flag bits sit above the key: 26h reads
// as 6, "UNIT ATTENTION".
const char* sense_key_name(std::uint8_t key) { return key_names[key & 0x0F]; }

const char* sense_code_name(const Sense& s)
{
    // Both bytes must match: 04/02 is found, but 04/03 gives nullptr although its ASC is in the
    // table.
    for (const CodeName& c : code_names)
        if (c.asc == s.asc && c.ascq == s.ascq)
            return c.name;
    return nullptr;
}

std::string sense_name(const Sense& s)
{
    std::string name = sense_key_name(s.key);
    if (const char* code = sense_code_name(s))
        name += std::string(": ") + code;
    return name;
}

}  // namespace bench
