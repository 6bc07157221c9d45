#include "bench/campaign/fault_kinds.h"

namespace bench::campaign {

namespace {

// The sense of each class is the drive's own where it gives one.
constexpr FaultKind kinds[] = {
    {"timeout", FaultAction::timeout},
    {"bus reset", FaultAction::bus_reset},
    {"not ready", FaultAction::check, {0x02, 0x04, 0x00}},
    {"medium error", FaultAction::check, {0x03, 0x11, 0x00}},
    {"hardware error", FaultAction::check, {0x04, 0x44, 0x00}},
    {"illegal request", FaultAction::check, {0x05, 0x24, 0x00}},
    {"unit attention", FaultAction::check, {0x06, 0x29, 0x00}},
    {"aborted", FaultAction::check, {0x0B, 0x47, 0x00}},
    {"corrupt once", FaultAction::corrupt},
    // Reads only: a write and the read-back of what it stored, both
    // corrupted at the same byte, would cancel and no host could see it.
    {"corrupt every read", FaultAction::corrupt, {}, false, true},
    {"no selection", FaultAction::no_select},
    {"power lost", FaultAction::power_loss},
    {"killed and rerun", FaultAction::timeout, {}, true},
};

// What it does (times=, do=) as the notation's writer gives it, which
// leaves out an op=any and an nth=1 that the grid names all the same.
std::string notation_of(const Fault& f)
{
    const std::string written = format_fault(f);
    return std::string(f.reads ? "op=reads" : "op=any") + ",nth=" + std::to_string(f.nth) + "," +
           written.substr(written.find(f.times ? "do=" : "times="));
}

}  // namespace

std::span<const FaultKind> fault_kinds() { return kinds; }

const FaultKind* find_fault_kind(const std::string& name)
{
    for (const FaultKind& k : kinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

std::optional<Fault> fault_of(const FaultKind& kind, int k, int first_read)
{
    if (kind.kill)
        return std::nullopt;
    Fault f;
    f.action = kind.action;
    f.sense = kind.sense;
    f.nth = unsigned(k);
    if (kind.corrupt_every_read) {
        f.reads = true;
        f.nth = unsigned(first_read);
        f.times.reset();
    }
    return f;
}

std::string notation(const FaultKind& kind, int k, int first_read)
{
    const std::optional<Fault> f = fault_of(kind, k, first_read);
    return f ? notation_of(*f) : std::string();
}

bool corrupts(const FaultKind& kind) { return !kind.kill && kind.action == FaultAction::corrupt; }

std::optional<Fault> second_fault_of(const FaultKind& kind, int k, int first_read, int selection)
{
    std::optional<Fault> f = fault_of(kind, kind.action == FaultAction::no_select ? selection : k, first_read);
    if (f && corrupts(kind))
        f->action = FaultAction::corrupt_other;
    return f;
}

std::string second_notation(const FaultKind& kind, int k, int first_read, int selection)
{
    const std::optional<Fault> f = second_fault_of(kind, k, first_read, selection);
    return f ? notation_of(*f) : std::string();
}

}  // namespace bench::campaign
