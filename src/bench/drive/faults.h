// Faults armed in the drive: which commands they hit and what then happens.
//
//   parse_fault(text, fault, error)  the notation: a comma-separated list of
//       op=HEX|any|reads  the commands it applies to (required, but for
//                       noselect); reads: those whose data go to the host
//       cyl=HEX head=HEX  only READ/WRITE RESERVED SECTORS of that track
//       addr=HEX        only READ/WRITE EEPROM of that address
//       nth=N           the first matching command it hits (default 1)
//       times=N|all     how many consecutive matching commands (default 1)
//       do=timeout|busreset|check=SK/ASC[/ASCQ]|corrupt|corrupt-each|corrupt-other|noselect|powerloss
//   format_fault(fault)              the fault written back in that notation
//   fault_notation()                 the notation's words, from the tables
//                                    the reader and the writer use: its keys
//                                    and each key's words (for completions
//                                    and the manual's tests)
//   ArmedFaults::arm(fault)          one more armed fault
//   ArmedFaults::arm_ahead(fault)    one more, ahead of those armed before:
//                                    where both hit a command, its action is
//                                    what happens
//   ArmedFaults::hit(cmd, index)     counts the command for every fault it
//                                    matches; the first armed fault it hits,
//                                    and which of its hits this is (from 0)
//   ArmedFaults::refuse_selection()  a selection: true when noselect hits it
//   spoil(data, how)                 what a corrupting fault does to the data:
//                                    one byte inverted, the one in the middle
//                                    for `corrupt`; for `corrupt-each` the
//                                    n-th hit (from 0) inverts the byte n x 997
//                                    bytes on from the middle, wrapping round,
//                                    so that three reads of one copy, or of
//                                    three copies, all disagree, the same in
//                                    every run; `corrupt-other` inverts the
//                                    byte corrupt-each's second hit does, so
//                                    that a second corruption of the same
//                                    data changes another byte than the first
//   reads_data(cmd)                  what op=reads hits: a command whose
//                                    data go to the host
// Which commands cyl/head and addr narrow to comes from the command table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/scsi/scsi.h"

namespace bench {

enum class FaultAction {
    timeout,    // the command never completes (until a reset or power cycle)
    bus_reset,  // the drive resets the bus while the command runs
    check,      // CHECK CONDITION with the fault's sense
    corrupt,    // one byte of the data returned or stored is changed
    corrupt_each,  // as corrupt, a different byte at each hit
    corrupt_other, // as corrupt, another byte than corrupt's
    no_select,  // the drive does not answer selection
    power_loss, // the drive's power drops while the command runs and comes back a little later
};

struct Fault {
    std::optional<std::uint8_t> opcode;  // nothing: any command
    bool reads = false;                  // only commands whose data go to the host
    std::optional<std::uint8_t> cylinder;
    std::optional<std::uint8_t> head;
    std::optional<std::uint16_t> address;
    unsigned nth = 1;
    std::optional<unsigned> times = 1u;  // nothing: every matching command from the nth on
    FaultAction action = FaultAction::timeout;
    Sense sense;  // for check
};

// How a command's data is spoilt: not at all, or at which hit of its fault.
struct Corruption {
    bool on = false;
    bool each = false;  // corrupt-each: the byte follows from the hit
    unsigned hit = 0;
    explicit operator bool() const { return on; }
};

// A key of the notation and the words its value may be ("check=" takes a
// sense after it; a key with no words takes a number).
struct FaultKeyWords {
    const char* key;
    std::vector<std::string> words;
};

bool parse_fault(const std::string& text, Fault& out, std::string& error);
std::vector<FaultKeyWords> fault_notation();
std::string format_fault(const Fault& fault);
void spoil(std::span<std::uint8_t> data, Corruption how);
bool reads_data(const ScsiCommand& cmd);

class ArmedFaults {
public:
    void arm(const Fault& fault) { armed_.push_back({fault, 0}); }
    void arm_ahead(const Fault& fault);
    const Fault* hit(const ScsiCommand& cmd, unsigned* index = nullptr);
    bool refuse_selection();

private:
    struct Armed {
        Fault fault;
        unsigned seen = 0;  // matching commands (or selections) so far
    };
    static bool hits(Armed& armed);

    std::vector<Armed> armed_;
};

}  // namespace bench
