// Arbitrary text as a bench script: the parser either refuses it with the
// line it stopped at, or every step it returns is one the runner can take.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/pc/bios_keys.h"
#include "bench/rig.h"
#include "bench/script/script.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    // The count bounds the line numbers below. A last line without a line feed counts, and a
    // closing line feed adds no line: "a\nb" and "a\nb\n" both give 2, and empty text gives 0.
    for (std::size_t at = 0; at < source.size(); ++lines) {
        const auto nl = source.find('\n', at);
        at = nl == std::string::npos ? source.size() : nl + 1;
    }

    std::vector<bench::ScriptStep> steps;
    std::string error;
    if (!bench::parse_script(source, steps, error)) {
        const std::string prefix = "script line ";
        FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0);
        const int line = std::atoi(error.c_str() + prefix.size());
        // For empty text lines is 0, so a refusal of it fails here whatever line it names.
        FUZZ_CHECK(line >= 1 && line <= lines);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    int previous = 0;
    for (const bench::ScriptStep& step : steps) {
        // Starting from 0, this asks for numbers from 1 up that rise strictly, so no two steps may
        // share a line.
        FUZZ_CHECK(step.line_number > previous && step.line_number <= lines);
        previous = step.line_number;
        using Kind = bench::ScriptStep::Kind;
        switch (step.kind) {
        case Kind::expect:
        case Kind::screen: FUZZ_CHECK(!step.text.empty()); break;
        case Kind::line: FUZZ_CHECK(!step.keys.empty() && step.keys.back() == bench::key_enter); break;
        case Kind::send: break;
        case Kind::wait: FUZZ_CHECK(step.wait_us >= 0 && step.wait_us <= bench::Rig::virtual_time_limit_us); break;
        case Kind::power_cycle: break;
        }
    }
    return 0;
}
