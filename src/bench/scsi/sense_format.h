// Sense data in the fixed format (response code 70h current, 71h deferred),
// the only one the utility reads, whatever format a target sent: built here
// alone, for the modelled drive and the real target alike.
//
//   fixed_sense(s, allocation)          the 18 bytes of current sense for
//                                       condition `s`, information not
//                                       valid, cut to the initiator's
//                                       allocation (whole without one)
//   fixed_sense_condition(sense)        the key, ASC and ASCQ fixed sense
//                                       holds; none when it is shorter
//                                       than the 14 bytes that hold them
//   is_descriptor_sense(sense)          response code 72h or 73h
//   fixed_format_sense(sense)           fixed sense as it is, made whole to
//                                       18 bytes with zeros (so that a
//                                       short one leaves nothing of earlier
//                                       sense behind it in a CCB); descriptor
//                                       sense turned into it: key, ASC and
//                                       ASCQ from the header, and from the
//                                       descriptors the information and the
//                                       command-specific information (their
//                                       low four bytes; the information's
//                                       VALID bit only when it fits in them),
//                                       the sense-key-specific bytes, the FRU
//                                       code and the block commands' ILI bit;
//                                       a descriptor cut short by the
//                                       additional length ends the list
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench/scsi/scsi.h"

namespace bench {

constexpr std::size_t fixed_sense_bytes = 18;

std::vector<std::uint8_t> fixed_sense(const Sense& s, std::size_t allocation = fixed_sense_bytes);
std::optional<Sense> fixed_sense_condition(const std::vector<std::uint8_t>& sense);
bool is_descriptor_sense(const std::vector<std::uint8_t>& sense);
std::vector<std::uint8_t> fixed_format_sense(const std::vector<std::uint8_t>& sense);

}  // namespace bench
