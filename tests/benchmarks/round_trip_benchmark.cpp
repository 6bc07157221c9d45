// Whole-stack round trips in virtual time: a CDB through the utility's
// engine, the adapter model, the SCSI bus and the drive model, and back.
#include <benchmark/benchmark.h>

#include "bench/rig.h"
#include "buffers/buffers.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"
#include "utility/scratch_image.h"

namespace {

using namespace bench;

// Runs `command` once per benchmark iteration on a rig whose adapter is
// initialised and whose drive has answered once.
template <typename Command>
void run_on_bench(benchmark::State& state, Command command, std::int64_t bytes_per_command)
{
    RigOptions options;
    options.drive_image = scratch_image();
    std::string error;
    const std::unique_ptr<Rig> made = Rig::make(options, error);
    if (!made) {
        state.SkipWithError(error.c_str());
        return;
    }
    Rig& rig = *made;
    rig.run([&] {
        initAHA();
        settargID(0);
        set_timeout(120);
        exec6(0, 0, 0, 0, 0, 0);  // takes the power-up unit attention
        // Code downloaded and run: the drive leaves ROM mode and TEST UNIT
        // READY answers GOOD.
        for (int i = 0; i < 65536; ++i)
            bufa[i] = std::uint8_t(i * 7 + 1);
        setbuffer('A');
        setbufferstart(0);
        exec10(0x3B, 0x04, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0);
        exec6(0, 0, 0, 0, 0, 0);  // takes the new code's unit attention
        for (auto _ : state)
            if (command() != 0 || get_targ_status(19) != 0)
                state.SkipWithError("command failed");
        exitroutine();
    });
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes_per_command);
}

void test_unit_ready(benchmark::State& state)
{
    run_on_bench(
        state, [] { return exec6(0x00, 0, 0, 0, 0, 0); }, 0);
}
BENCHMARK(test_unit_ready)->UseRealTime()->Unit(benchmark::kMicrosecond);

// READ RESERVED SECTORS of 128 sectors of the first reserved-area track.
void read_64_kilobytes(benchmark::State& state)
{
    run_on_bench(
        state,
        [] {
            setbuffer('A');
            setbufferstart(0);
            return exec10(0xE8, 0, 0, 0, 0, 0, 0, 0x4F, 128, 0);
        },
        65536);
}
BENCHMARK(read_64_kilobytes)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
