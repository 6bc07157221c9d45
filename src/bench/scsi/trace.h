// The bus trace: one line per SCSI command, written when the command ends,
// and one for each bus reset and drive power change, and for a real target
// (iSCSI) the unit that answers, the bench's own commands to it (its
// reservation), and its connection's drops and logins.  Fields are
// separated by single blanks; the times are fixed-width so the columns line
// up.
//
//   TIME DURATION id=ID NAME cdb=CDB OUTCOME[ sense=SK/ASC/ASCQ (SENSE)] bytes=N[ (NOTE)]
//   TIME          bus reset (adapter|target)
//   TIME          id=ID power off|power on|power cycle
//   TIME          id=ID iSCSI target URL: device type TTh (TYPE) vendor "V" product "P" revision "R"
//   TIME          id=ID iSCSI the bench's own command COMMAND: OUTCOME
//   TIME          id=ID iSCSI connection to URL lost at T s: WHY[ (libiscsi: TEXT)]; the next command logs in again
//   TIME          id=ID iSCSI logging in again to URL for the next command
//   TIME          id=ID iSCSI logged in again to URL
//
//   TIME      bench seconds when the line's event happened (the command's
//             end), 10 digits wide, a point and 6 digits of microseconds
//   DURATION  seconds the command was on the bus, from its selection to its
//             end, 5 digits wide and 6 after the point; blank on other lines
//   ID        the target's SCSI ID
//   NAME      the command's name as the target names it, padded to 22
//   CDB       the CDB bytes in hex, blank-separated; a byte the target never
//             lets show (the SECURITY ACCESS key) is "**"
//   OUTCOME   the target's status: "good", "check condition", "busy" or
//             "status XXh", with ", data overrun" or ", data underrun" when
//             the adapter reports host status 12h; or how the command ended
//             without one: "selection timeout" (nothing answered at ID, or
//             a real target's connection was lost),
//             "timed out" (the host gave up on it and reset the adapter or
//             the bus), "aborted" (a bus reset by a target, or an abort
//             mailbox), "unexpected bus free" (the target let go of the
//             bus mid-command: its power went off; host status 13h), "lost"
//             (the target ended it without a status)
//   sense     present when sense data came back: sense key, ASC and ASCQ in
//             hex, then their names in parentheses
//   N         data bytes moved, in decimal
//   NOTE      present when the target adds a remark of its own; a real
//             target's: the unit's INQUIRY strings (vendor "V" product "P"
//             revision "R") on a good INQUIRY, "made here: ..." on an answer
//             the bench made without sending the command, "iSCSI: connection
//             to URL lost: WHY" on a command the connection's loss ended, and
//             how sense that was not fixed-format, or missing, was made so
//             (bench/scsi/iscsi_target.h)
//   URL       iscsi://PORTAL/IQN/LUN, credentials left out
//   TT, TYPE  the unit's peripheral device type in hex, and its name
//   V, P, R   the unit's vendor, product and revision, trailing blanks
//             dropped, bytes outside 20h-7Eh shown as "."
//
//   command_trace_line(...)  one command's line, without the line feed
//   event_trace_line(...)    any other line, without the line feed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

struct CommandEnd {
    int id = 0;
    micros end_us = 0;
    micros duration_us = 0;
    std::string outcome;
    std::vector<std::uint8_t> sense;  // as the adapter's automatic sense stored it
    std::size_t bytes_moved = 0;
    std::string note;  // the target's remark; empty: none
};

std::string command_trace_line(const ScsiCommand& cmd, const CommandLabel& label, const CommandEnd& end);
std::string event_trace_line(micros at_us, const std::string& what);

}  // namespace bench
