// The faults a campaign arms, one kind at a time, at one command k.
//
//   fault_kinds()          every kind, in the grid's order
//   find_fault_kind(name)
//   notation(kind, k, first_read)
//                          the FAULT notation that hits command k; empty for
//                          the kill, which the campaign does itself.  A kind
//                          on reads counts reads (op=reads): first_read is
//                          the first read at or after command k, counted
//                          among the clean run's reads from 1
#pragma once

#include <span>
#include <string>

namespace bench::campaign {

struct FaultKind {
    const char* name;
    const char* action;  // the notation's do= (and times=) part
    bool kill = false;   // the bench killed at the command, then a rerun
    bool corrupt_every_read = false;
};

std::span<const FaultKind> fault_kinds();
const FaultKind* find_fault_kind(const std::string& name);
std::string notation(const FaultKind& kind, int k, int first_read);

}  // namespace bench::campaign
