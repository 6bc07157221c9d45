#include "bench/scsi/unit_answer.h"

#include <algorithm>
#include <cstdio>

#include "bench/scsi/sense_format.h"

namespace bench {

namespace {

constexpr int check_condition = 0x02;
// Shorter sense than this holds no sense key, ASC and ASCQ.
constexpr std::size_t least_sense = 8;

std::string hex2(unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", value & 0xFF);
    return buf;
}

}  // namespace

TakenAnswer take_unit_answer(const UnitAnswer& answer, AnswerDirection direction, std::size_t sent)
{
    TakenAnswer taken;
    taken.status = std::uint8_t(answer.status);
    const std::size_t short_by = answer.underflow ? std::min(sent, answer.residual) : 0;
    if (direction == AnswerDirection::in)
        taken.bytes_in = sent - short_by;
    else if (direction == AnswerDirection::out)
        taken.not_taken = short_by;
    if (answer.status != check_condition || !answer.segment || answer.segment_size < 2)
        return taken;
    const std::size_t length = std::size_t(answer.segment[0]) << 8 | answer.segment[1];
    const std::size_t n = std::min(length, answer.segment_size - 2);
    if (n < least_sense)
        return taken;
    taken.sense = fixed_sense_as_sent({answer.segment + 2, answer.segment + 2 + n}, taken.note);
    return taken;
}

std::size_t hand_over(AnswerDirection direction, const std::uint8_t* received, std::size_t size,
                      std::size_t bytes_in, std::size_t not_taken, DataPhase& data)
{
    data.give_back(not_taken);
    if (direction != AnswerDirection::in)
        return size - std::min(not_taken, size);
    // Nothing to move is no call: an empty room has no bytes to point at.
    const std::size_t in = std::min(bytes_in, size);
    return in > 0 ? data.to_initiator(received, in) : 0;
}

std::vector<std::uint8_t> fixed_sense_as_sent(const std::vector<std::uint8_t>& sense, std::string& note)
{
    std::vector<std::uint8_t> fixed = fixed_format_sense(sense);
    if (is_descriptor_sense(sense))
        note = "sense came in descriptor format, response code " + hex2(sense[0] & 0x7F) +
               ", given as fixed format, " + hex2(fixed[0] & 0x7F);
    return fixed;
}

}  // namespace bench
