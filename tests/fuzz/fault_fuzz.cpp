// Arbitrary text as a FAULT: the parser refuses it with a message, or the
// fault it takes writes back in the notation to a text that parses to the
// same fault and writes back unchanged (an image keeps its faults so).  The
// fault is then armed and given commands made of the rest of the input.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "bench/drive/faults.h"
#include "fuzz_support.h"

namespace {

bool same_fault(const bench::Fault& a, const bench::Fault& b)
{
    return a.opcode == b.opcode && a.cylinder == b.cylinder && a.head == b.head && a.address == b.address &&
           a.nth == b.nth && a.times == b.times && a.action == b.action &&
           (a.action != bench::FaultAction::check ||
            (a.sense.key == b.sense.key && a.sense.asc == b.sense.asc && a.sense.ascq == b.sense.ascq));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(200);
    bench::Fault fault;
    std::string error;
    if (!bench::parse_fault(text, fault, error)) {
        FUZZ_CHECK(error.compare(0, 11, "bad fault '") == 0);
        return 0;
    }
    const std::string written = bench::format_fault(fault);
    bench::Fault again;
    FUZZ_CHECK(bench::parse_fault(written, again, error));
    FUZZ_CHECK(same_fault(fault, again));
    FUZZ_CHECK(bench::format_fault(again) == written);

    bench::ArmedFaults armed;
    armed.arm(fault);
    while (input.remaining_bytes() > 0) {
        bench::ScsiCommand cmd;
        cmd.lun = input.ConsumeIntegralInRange<std::uint8_t>(0, 7);
        cmd.cdb_length = input.ConsumeIntegralInRange<std::uint8_t>(1, 12);
        for (std::size_t i = 0; i < cmd.cdb_length; ++i)
            cmd.cdb[i] = input.ConsumeIntegral<std::uint8_t>();
        if (const bench::Fault* hit = armed.hit(cmd))
            FUZZ_CHECK(hit->action != bench::FaultAction::no_select && (!hit->opcode || *hit->opcode == cmd.opcode()));
        armed.refuse_selection();
    }
    return 0;
}
