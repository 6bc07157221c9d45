#include "bench/scsi/cdb_transfer.h"

namespace bench {

namespace {

std::size_t be(const std::uint8_t* p, int n)
{
    std::size_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

CdbTransfer moving(TransferDirection direction, std::size_t length)
{
    if (length == 0)
        return {TransferDirection::none, 0};
    return {direction, length};
}

constexpr CdbTransfer no_data{TransferDirection::none, 0};
constexpr CdbTransfer unknown{};

constexpr std::size_t sector_bytes = 512;
constexpr std::size_t defect_list_header_bytes = 4;
// FORMAT UNIT byte 1: FmtData, and the defect list formats that carry a list
// even without it (the family's own 110b and bytes-from-index 100b).
constexpr std::uint8_t fmtdata = 0x10;
constexpr std::uint8_t list_format_bits = 0x07;
constexpr std::uint8_t format_korva = 0x06;
constexpr std::uint8_t format_bytes_from_index = 0x04;
// WRITE RESERVED SECTORS byte 7 bit 7: format the track, no data.
constexpr std::uint8_t format_track_flag = 0x80;

}  // namespace

CdbTransfer cdb_transfer(const std::uint8_t* cdb, std::size_t length)
{
    if (length < 6)
        return unknown;
    const std::uint8_t opcode = cdb[0];
    if (opcode >= 0x20 && length < 10)
        return unknown;
    switch (opcode) {
    case 0x00: return no_data;                                        // TEST UNIT READY
    case 0x03: return moving(TransferDirection::in, cdb[4]);          // REQUEST SENSE
    case 0x12: return moving(TransferDirection::in, be(cdb + 3, 2));  // INQUIRY
    case 0x04: {                                                      // FORMAT UNIT
        const std::uint8_t format = cdb[1] & list_format_bits;
        if (!(cdb[1] & fmtdata) && format != format_korva && format != format_bytes_from_index)
            return no_data;
        return {TransferDirection::out, defect_list_header_bytes, true};
    }
    case 0x37: return moving(TransferDirection::in, be(cdb + 7, 2));         // READ DEFECT DATA
    case 0x3B: return moving(TransferDirection::out, be(cdb + 6, 3));        // WRITE BUFFER
    case 0xE4: return no_data;                                               // FORMAT RESERVED AREAS
    case 0xE8: return moving(TransferDirection::in, cdb[8] * sector_bytes);  // READ RESERVED SECTORS
    case 0xEA:                                                               // WRITE RESERVED SECTORS
        if (cdb[7] & format_track_flag)
            return no_data;
        return moving(TransferDirection::out, cdb[8] * sector_bytes);
    case 0xEC: return no_data;  // SECURITY ACCESS
    case 0xED:                  // READ EEPROM (00h) or WRITE EEPROM (01h)
        if (cdb[1] == 0x00)
            return {TransferDirection::in, 1};
        if (cdb[1] == 0x01)
            return no_data;
        return unknown;
    default: return unknown;
    }
}

}  // namespace bench
