#include "bench/campaign/fault_kinds.h"

namespace bench::campaign {

namespace {

// The sense of each class is the drive's own where it gives one.
constexpr FaultKind kinds[] = {
    {"timeout", "do=timeout"},
    {"bus reset", "do=busreset"},
    {"not ready", "do=check=02/04/00"},
    {"medium error", "do=check=03/11/00"},
    {"hardware error", "do=check=04/44/00"},
    {"illegal request", "do=check=05/24/00"},
    {"unit attention", "do=check=06/29/00"},
    {"aborted", "do=check=0B/47/00"},
    {"corrupt once", "do=corrupt"},
    // Reads only: a write and the read-back of what it stored, both
    // corrupted at the same byte, would cancel and no host could see it.
    {"corrupt every read", "times=all,do=corrupt", false, true},
    {"no selection", "do=noselect"},
    {"power lost", "do=powerloss"},
    {"killed and rerun", "", true},
};

}  // namespace

std::span<const FaultKind> fault_kinds() { return kinds; }

const FaultKind* find_fault_kind(const std::string& name)
{
    for (const FaultKind& k : kinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

std::string notation(const FaultKind& kind, int k, int first_read)
{
    if (kind.kill)
        return {};
    if (kind.corrupt_every_read)
        return "op=reads,nth=" + std::to_string(first_read) + "," + kind.action;
    return "op=any,nth=" + std::to_string(k) + "," + kind.action;
}

}  // namespace bench::campaign
