#include "bench/scsi/sense_format.h"

#include <algorithm>

namespace bench {

namespace {

// Descriptor types (SPC-4, 4.5.2).
constexpr std::uint8_t information = 0x00;
constexpr std::uint8_t command_specific = 0x01;
constexpr std::uint8_t sense_key_specific = 0x02;
constexpr std::uint8_t field_replaceable_unit = 0x03;
constexpr std::uint8_t block_commands = 0x05;

}  // namespace

std::vector<std::uint8_t> fixed_sense(const Sense& s, std::size_t allocation)
{
    std::vector<std::uint8_t> bytes(fixed_sense_bytes, 0);
    bytes[0] = 0x70;  // current error, fixed format, information not valid
    bytes[2] = s.key & 0x0F;
    bytes[7] = std::uint8_t(fixed_sense_bytes - 8);
    bytes[12] = s.asc;
    bytes[13] = s.ascq;
    bytes.resize(std::min(allocation, fixed_sense_bytes));
    return bytes;
}

std::optional<Sense> fixed_sense_condition(const std::vector<std::uint8_t>& sense)
{
    // The key, ASC and ASCQ sit at bytes 2, 12 and 13.
    if (sense.size() < 14)
        return std::nullopt;
    return Sense{std::uint8_t(sense[2] & 0x0F), sense[12], sense[13]};
}

bool is_descriptor_sense(const std::vector<std::uint8_t>& sense)
{
    return !sense.empty() && ((sense[0] & 0x7F) == 0x72 || (sense[0] & 0x7F) == 0x73);
}

std::vector<std::uint8_t> fixed_format_sense(const std::vector<std::uint8_t>& d)
{
    if (!is_descriptor_sense(d)) {
        std::vector<std::uint8_t> s = d;
        if (s.size() < fixed_sense_bytes)
            s.resize(fixed_sense_bytes);
        return s;
    }
    auto at_or_0 = [&](std::size_t i) { return i < d.size() ? d[i] : std::uint8_t(0); };
    std::vector<std::uint8_t> s = fixed_sense(Sense{std::uint8_t(at_or_0(1) & 0x0F), at_or_0(2), at_or_0(3)});
    if ((d[0] & 0x7F) == 0x73)
        s[0] = 0x71;
    const std::size_t end = std::min(d.size(), std::size_t(8) + at_or_0(7));
    for (std::size_t at = 8; at + 2 <= end;) {
        const std::uint8_t* p = &d[at];
        const std::size_t length = std::size_t(p[1]) + 2;
        if (at + length > end)
            break;
        if (p[0] == information && length >= 12) {
            const bool fits = p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0;
            std::copy(p + 8, p + 12, s.begin() + 3);
            if ((p[2] & 0x80) && fits)
                s[0] |= 0x80;
        } else if (p[0] == command_specific && length >= 12) {
            std::copy(p + 8, p + 12, s.begin() + 8);
        } else if (p[0] == sense_key_specific && length >= 7) {
            std::copy(p + 4, p + 7, s.begin() + 15);
        } else if (p[0] == field_replaceable_unit && length >= 4) {
            s[14] = p[3];
        } else if (p[0] == block_commands && length >= 4) {
            s[2] |= p[3] & 0x20;
        }
        at += length;
    }
    return s;
}

}  // namespace bench
