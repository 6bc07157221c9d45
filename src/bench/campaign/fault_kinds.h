// The faults a campaign arms, one kind at a time, at one command k.
//
//   fault_kinds()          every kind, in the grid's order
//   find_fault_kind(name)
//   fault_of(kind, k, first_read)
//                          the fault that hits command k, as the rig arms
//                          it; nothing for the kill, which the campaign
//                          does itself.  A kind on reads counts reads
//                          (op=reads): first_read is the first read at or
//                          after command k, counted among the clean run's
//                          reads from 1
//   notation(kind, k, first_read)
//                          that fault in the FAULT notation, where it hits
//                          always named (op= and nth=); empty for the kill
//   second_fault_of(kind, k, first_read, selection), second_notation(...)
//                          the same for a second fault, in a run that has
//                          one already: a corruption changes another byte
//                          than the first's (do=corrupt-other), and a
//                          selection refused is counted among the drive's
//                          selections (`selection`: command k's)
//   corrupts(kind)         the kind changes data
#pragma once

#include <optional>
#include <span>
#include <string>

#include "bench/drive/faults.h"

namespace bench::campaign {

struct FaultKind {
    const char* name;
    FaultAction action = FaultAction::timeout;  // what the fault does (not the kill's)
    Sense sense{};                              // a check's
    bool kill = false;  // the bench killed at the command, then a rerun
    bool corrupt_every_read = false;  // every read from the first at k on
};

std::span<const FaultKind> fault_kinds();
const FaultKind* find_fault_kind(const std::string& name);
std::optional<Fault> fault_of(const FaultKind& kind, int k, int first_read);
std::string notation(const FaultKind& kind, int k, int first_read);
std::optional<Fault> second_fault_of(const FaultKind& kind, int k, int first_read, int selection);
std::string second_notation(const FaultKind& kind, int k, int first_read, int selection);
bool corrupts(const FaultKind& kind);

}  // namespace bench::campaign
