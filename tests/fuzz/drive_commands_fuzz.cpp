// Random commands with random data into the KORVA drive model, from a
// random image, grant and mode, with a fault from the grammar sometimes
// armed.  The drive never crashes; every completion is GOOD or CHECK
// CONDITION, moves what its data phase moved, and leaves well-formed
// fixed-format sense (a CHECK CONDITION's a named condition, unless an
// armed fault chose it); and the image it leaves opens.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "bench/drive/factory.h"
#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/drive/korva_drive.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"
#include "bench/scsi/sense_codes.h"
#include "bench/scsi/sense_format.h"
#include "bench/scsi/sense_names.h"
#include "fuzz_support.h"

namespace {

using namespace bench;

// The initiator's buffer: data out from the input, data in counted.
class Phase : public DataPhase {
public:
    Phase(std::vector<std::uint8_t> out, std::size_t capacity) : out_(std::move(out)), capacity_(capacity) {}
    std::size_t capacity() const override { return capacity_; }
    // Drops the data and counts what fits. With capacity 10 and 8 already moved, an offer of 5
    // returns 2.
    std::size_t to_initiator(const std::uint8_t*, std::size_t n) override
    {
        const std::size_t m = std::min(n, capacity_ - moved);
        moved += m;
        return m;
    }
    // Bounded by the capacity and by the bytes left in out_. The rest of dst is zeroed, so the
    // drive never works on uninitialised memory, but only real bytes are counted: asked for 8 with
    // 6 left and room enough, it copies 6, zeroes 2 and returns 6.
    std::size_t from_initiator(std::uint8_t* dst, std::size_t n) override
    {
        // Neither subtraction can wrap, since m never lets moved pass capacity_ or taken_ pass the
        // size of out_.
        const std::size_t m = std::min({n, capacity_ - moved, out_.size() - taken_});
        std::copy_n(out_.begin() + std::ptrdiff_t(taken_), m, dst);
        std::fill(dst + m, dst + n, 0);
        taken_ += m;
        moved += m;
        return m;
    }
    // One tally for both directions, compared with the drive's own count after each completion.
    std::size_t moved = 0;

private:
    std::vector<std::uint8_t> out_;
    std::size_t capacity_;
    std::size_t taken_ = 0;
};

// Images the runs start from: factory-fresh, customer spin-up, the jumper
// out, stored code that runs at power-up, adaptive channel data and no
// defects.
std::vector<std::vector<std::uint8_t>> start_images()
{
    std::vector<std::vector<std::uint8_t>> images;
    const std::string path = fuzz::scratch_file("start.drive");
    // Every image is saved over the same file and kept as raw bytes, which a run can write back
    // without encoding it again.
    auto add = [&](const DriveImage& image) {
        std::string error;
        FUZZ_CHECK(save_image(path, image, error));
        images.push_back(fuzz::read_bytes(path));
    };
    add(factory_image({}));
    add(factory_image({.spin_up = SpinUp::customer}));
    add(factory_image({.jumper_installed = false}));
    // Added last, so this image is still in the file when the drive below opens it; the stored
    // code is laid over it.
    add(factory_image({.adaptive = true, .defects = 0}));

    // Primary code stored by WRITE BUFFER mode 05h.
    Scheduler clock(ClockMode::virtual_time);
    ScsiBus bus(clock);
    std::string error;
    auto drive = KorvaDrive::open(path, clock, bus, error);
    FUZZ_CHECK(drive);
    // A SCSI target may answer the first command after power-on with a unit attention, and TEST
    // UNIT READY can take that in place of the WRITE BUFFER. The latter's length bytes 00h 10h 00h
    // make 4096, the size of the phase below.
    for (const std::vector<std::uint8_t>& cdb : {std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0},
                                                 std::vector<std::uint8_t>{0x3B, 0x05, 0x10, 0, 0, 0, 0, 0x10, 0, 0}}) {
        ScsiCommand cmd;
        std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
        cmd.cdb_length = std::uint8_t(cdb.size());
        const auto d = drive->begin(cmd);
        FUZZ_CHECK(d);
        clock.advance_to(clock.now_us() + *d);
        Phase phase(std::vector<std::uint8_t>(4096, 0xC3), 4096);
        FUZZ_CHECK(drive->finish(cmd, phase));
    }
    // The drive is closed before its file is read back, so the bytes kept are the ones it leaves.
    drive.reset();
    images.push_back(fuzz::read_bytes(path));
    return images;
}

constexpr std::uint8_t known_opcodes[] = {0x00, 0x03, 0x04, 0x12, 0x37, 0x3B, 0xE4, 0xE8, 0xEA, 0xEC, 0xED};

ScsiCommand random_command(FuzzedDataProvider& in)
{
    ScsiCommand cmd;
    cmd.lun = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<std::uint8_t>(0, 7);
    for (std::uint8_t& b : cmd.cdb)
        b = in.ConsumeIntegral<std::uint8_t>();
    // A random first byte hits one of these 11 opcodes about once in 23 tries, so many commands
    // take theirs from the table.
    if (in.ConsumeBool())
        cmd.cdb[0] = known_opcodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(known_opcodes) - 1)];
    switch (in.ConsumeIntegralInRange(0, 3)) {
    // The length need not suit the opcode, so commands cut short or overlong reach the drive too.
    case 0: cmd.cdb_length = in.ConsumeIntegralInRange<std::uint8_t>(1, 12); break;
    case 1: cmd.cdb_length = 6; break;
    default: cmd.cdb_length = 10; break;
    }
    return cmd;
}

ScsiCommand command(std::initializer_list<std::uint8_t> cdb)
{
    ScsiCommand cmd;
    std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
    cmd.cdb_length = std::uint8_t(cdb.size());
    return cmd;
}

// Checks the sense as far as the allocation lets it through; `chosen_by_fault` waives only the
// demand that a CHECK CONDITION carry a named code.
void check_sense(const std::vector<std::uint8_t>& s, std::size_t allocation, ScsiStatus status, bool chosen_by_fault)
{
    FUZZ_CHECK(s.size() == std::min(allocation, fixed_sense_bytes));
    std::vector<std::uint8_t> full = s;
    // Padding keeps the fixed indices below in range and lets bytes that were not returned pass as
    // zero. Bytes 0 and 7 must not be zero, hence their own size tests.
    full.resize(fixed_sense_bytes, 0);
    if (s.size() > 0)
        FUZZ_CHECK(full[0] == 0x70);
    if (s.size() > 7)
        FUZZ_CHECK(full[7] == fixed_sense_bytes - 8);
    // With the upper half clear, byte 2 is the sense key alone and can be used as it stands below.
    FUZZ_CHECK((full[2] & 0xF0) == 0);
    for (std::size_t i : {1, 3, 4, 5, 6, 8, 9, 10, 11, 14, 15, 16, 17})
        FUZZ_CHECK(full[i] == 0);
    // The additional sense code and its qualifier are bytes 12 and 13. In a shorter answer the
    // padding would pass for part of the code.
    if (s.size() < 14)
        return;
    const Sense sense{full[2], full[12], full[13]};
    if (status == ScsiStatus::good)
        FUZZ_CHECK(sense.key == 0 && sense.asc == 0 && sense.ascq == 0);
    else if (!chosen_by_fault)
        FUZZ_CHECK(sense.key != 0 && sense_code_name(sense) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process. Each run rewrites the working file from one of these, so nothing a
    // run does to its drive carries over to the next.
    static const std::vector<std::vector<std::uint8_t>> images = start_images();
    static const std::string path = fuzz::scratch_file("korva.drive");
    FuzzedDataProvider in(data, size);
    const auto& start = images[in.ConsumeIntegralInRange<std::size_t>(0, images.size() - 1)];
    fuzz::write_bytes(path, start.data(), start.size());

    Scheduler clock(ClockMode::virtual_time);
    ScsiBus bus(clock);
    std::string error;
    std::unique_ptr<KorvaDrive> drive = KorvaDrive::open(path, clock, bus, error);
    FUZZ_CHECK(drive);
    bus.attach(0, drive.get());

    bool check_fault = false;
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        Fault fault;
        // Text that does not parse arms nothing, and the run goes on without a fault.
        if (parse_fault(in.ConsumeRandomLengthString(64), fault, error)) {
            drive->arm_fault(fault);
            // Stays set for the whole run, whichever command the fault strikes.
            check_fault = fault.action == FaultAction::check;
        }
    }

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        ScsiCommand cmd;
        switch (in.ConsumeIntegralInRange(0, 11)) {
        // In these four cases `continue` moves on to the next step without a command. Nothing
        // forces a power_on after a power_off, so commands may also meet a drive that is off.
        case 0: drive->power_cycle(); continue;
        case 1: bus.reset(true); continue;
        case 2: drive->power_off(); continue;
        case 3: drive->power_on(); continue;
        // Random bytes would hardly ever match the five key bytes, so this case supplies them to
        // reach what the grant opens.
        case 4: {
            const AccessKey key = factory_access_key;
            const std::uint8_t level = in.ConsumeBool() ? access_level_ram : access_level_rom;
            cmd = command({0xEC, 0, level, 0, key[0], key[1], key[2], key[3], key[4], 0});
            break;
        }
        case 5: cmd = command({0x3B, 0x04, 0x10, 0, 0, 0, 0, 0x10, 0, 0}); break;
        default: cmd = random_command(in); break;
        }
        std::vector<std::uint8_t> out = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 70000));
        // A capacity drawn apart from the data may be smaller, which cuts the transfer short, or
        // larger, which brings in the zero fill.
        const std::size_t capacity = in.ConsumeBool() ? out.size() : in.ConsumeIntegralInRange<std::size_t>(0, 0x20000);
        const std::size_t allocation = in.ConsumeIntegralInRange<std::size_t>(0, 32);

        const std::optional<micros> duration = drive->begin(cmd);
        // No duration means no completion to wait for. Letting 200 virtual seconds pass runs
        // whatever events fall due before the next step.
        if (!duration) {
            clock.advance_to(clock.now_us() + 200 * us_per_s);
            clock.run_due();
            continue;
        }
        FUZZ_CHECK(*duration >= 0);
        clock.advance_to(clock.now_us() + *duration);
        // Events due within the command's duration run before it finishes, and finish may then
        // yield no completion.
        clock.run_due();
        Phase phase(std::move(out), capacity);
        const std::optional<Completion> done = drive->finish(cmd, phase);
        if (!done)
            continue;
        FUZZ_CHECK(done->status == ScsiStatus::good || done->status == ScsiStatus::check_condition);
        FUZZ_CHECK(done->bytes_moved == phase.moved);
        // Asked for before the next command, so that the sense still belongs to this completion.
        // Allocations from 0 to 32 fall on both sides of the full length.
        check_sense(drive->request_sense(allocation), allocation, done->status, check_fault);
    }

    // The drive is destroyed first, so the load sees the file as the drive finally left it.
    drive.reset();
    DriveImage left;
    FUZZ_CHECK(load_image(path, left, error));
    return 0;
}
