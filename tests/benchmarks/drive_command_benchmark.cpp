// One changing command as the drive runs it: WRITE EEPROM of one byte,
// through begin and finish, with its record going to the image's journal;
// beside it the same command on a snapshot, which writes nothing, so the
// difference is what keeping the change costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/drive/korva_drive.h"

namespace {

using namespace bench;

class NoData : public DataPhase {
public:
    std::size_t capacity() const override { return 0; }
    std::size_t to_initiator(const std::uint8_t*, std::size_t) override { return 0; }
    std::size_t from_initiator(std::uint8_t*, std::size_t) override { return 0; }
};

ScsiCommand command(std::initializer_list<std::uint8_t> cdb)
{
    ScsiCommand cmd;
    std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
    cmd.cdb_length = std::uint8_t(cdb.size());
    return cmd;
}

bool run(KorvaDrive& drive, const ScsiCommand& cmd)
{
    NoData none;
    drive.begin(cmd);
    const auto done = drive.finish(cmd, none);
    return done && done->status == ScsiStatus::good;
}

void write_eeprom_of_one_byte(benchmark::State& state, ImageAccess access)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvex-command-benchmark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "korva.drive").string();
    std::string error;
    save_image(path, factory_image({}), error);
    {
        Scheduler clock(ClockMode::virtual_time);
        ScsiBus bus(clock);
        auto drive = KorvaDrive::open(path, clock, bus, error, access);
        const AccessKey& k = factory_access_key;
        run(*drive, command({0, 0, 0, 0, 0, 0}));  // the unit attention
        run(*drive, command({0xEC, 0, access_level_ram, 0, k[0], k[1], k[2], k[3], k[4], 0}));
        std::uint8_t value = 0;
        for (auto _ : state)
            if (!run(*drive, command({0xED, 1, 0x01, 0x00, ++value, 0, 0, 0, 0, 0})))
                state.SkipWithError("WRITE EEPROM failed");
    }
    std::filesystem::remove_all(folder);
}

void write_eeprom_of_one_byte_with_the_journal(benchmark::State& state)
{
    write_eeprom_of_one_byte(state, ImageAccess::write);
}
BENCHMARK(write_eeprom_of_one_byte_with_the_journal)->Unit(benchmark::kMicrosecond);

void write_eeprom_of_one_byte_on_a_snapshot(benchmark::State& state)
{
    write_eeprom_of_one_byte(state, ImageAccess::snapshot);
}
BENCHMARK(write_eeprom_of_one_byte_on_a_snapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
