// What a real unit answered one command, as libiscsi hands it over, turned
// into what the bench gives the adapter: a pure piece, the same for every
// answer a unit may send, by fault or by intent.
//
//   take_unit_answer(answer, direction, sent)
//       the status byte; the data-in bytes received (never more than the
//       room given); the data-out bytes the unit did not take (never more
//       than were sent); for a CHECK CONDITION the sense the unit sent in
//       its sense segment, in the fixed format (an empty one: none came),
//       with a remark when it came in the descriptor format
//
//   hand_over(direction, received, size, bytes_in, not_taken, data)
//       the answer through the adapter's data phase: the data-in bytes
//       received (of the `size` bytes at `received`, never past their end)
//       to the initiator, or the data-out bytes the unit did not take (of
//       the `size` sent) given back; the bytes moved
//   fixed_sense_as_sent(sense, note)
//       sense a unit sent (8 bytes or more), in the fixed format, with the
//       remark for the trace when it came in the descriptor format
//
// `direction` says which way the command's data went; `sent` is the room
// for data in, or the bytes sent out.  The answer's residual counts only
// when the unit reports an underflow, and then only up to `sent`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/scsi/scsi.h"

namespace bench {

enum class AnswerDirection : std::uint8_t { none, in, out };

struct UnitAnswer {
    int status = 0;                        // the SCSI status as received
    bool underflow = false;                // the residual is data not moved
    std::size_t residual = 0;
    const std::uint8_t* segment = nullptr;  // a CHECK CONDITION's sense segment: length (2 bytes), then sense
    std::size_t segment_size = 0;
};

struct TakenAnswer {
    std::uint8_t status = 0;
    std::size_t bytes_in = 0;
    std::size_t not_taken = 0;
    std::vector<std::uint8_t> sense;  // fixed format; empty: the CHECK CONDITION brought none
    std::string note;
};

TakenAnswer take_unit_answer(const UnitAnswer& answer, AnswerDirection direction, std::size_t sent);
std::size_t hand_over(AnswerDirection direction, const std::uint8_t* received, std::size_t size,
                      std::size_t bytes_in, std::size_t not_taken, DataPhase& data);
std::vector<std::uint8_t> fixed_sense_as_sent(const std::vector<std::uint8_t>& sense, std::string& note);

}  // namespace bench
