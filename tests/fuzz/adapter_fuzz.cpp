// A random initiator on the host adapter's ports and mailboxes, with random
// CCB bytes, the KORVA drive at ID 0.  The PC's memory is poisoned for
// AddressSanitizer except what the initiator named to the board: the
// mailboxes of every mailbox init it sent, and each CCB it handed over with
// the data buffer that CCB names.  So the adapter never crashes and never
// reads or writes memory outside what it was given (to within the 8-byte
// granules of the poisoning); every incoming mailbox names a CCB the
// initiator handed over; and the drive's image opens afterwards.
//
// Layout: below 1000h only the far end of a CCB at the top of the 24-bit
// space, wrapping; mailboxes at 1000h-1FFFh, 32 CCB slots of 200h at 2000h-5FFFh,
// data buffers anywhere from 8000h (a buffer that would reach below that is
// moved up): so no data phase overwrites a mailbox or a CCB.  The only raw
// command byte never sent is 01h, so that every mailbox init is one the
// initiator knows of.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "bench/adapter/aha1540.h"
#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/drive/korva_drive.h"
#include "bench/pc/io_bus.h"
#include "bench/pc/memory.h"
#include "bench/pc/pic.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"
#include "fuzz_support.h"

namespace {

using namespace bench;

constexpr std::uint16_t base = 0x330;
constexpr std::uint32_t mailbox_area = 0x1000;
constexpr std::uint32_t ccb_area = 0x2000;
constexpr std::uint32_t ccb_slot = 0x200;
constexpr int ccb_slots = 32;
constexpr std::uint32_t data_floor = 0x8000;
constexpr std::uint32_t address_space = 0x1000000;  // 24 bits

constexpr std::uint8_t known_opcodes[] = {0x00, 0x03, 0x04, 0x12, 0x37, 0x3B, 0xE4, 0xE8, 0xEA, 0xEC, 0xED};

class Initiator {
public:
    explicit Initiator(PhysicalMemory& memory) : memory_(memory)
    {
        ASAN_POISON_MEMORY_REGION(memory_.host(0), PhysicalMemory::size_bytes);
    }
    ~Initiator() { ASAN_UNPOISON_MEMORY_REGION(memory_.host(0), PhysicalMemory::size_bytes); }

    // [start, start + length) in the 24-bit space, which wraps at its end
    // as the board's addresses do, as far as memory holds it.
    void name(std::uint32_t start, std::uint32_t length)
    {
        const std::uint64_t end = std::uint64_t(start) + length;
        if (end > address_space) {
            name(0, std::uint32_t(end - address_space));
            length = address_space - start;
        }
        if (start >= PhysicalMemory::size_bytes || length == 0)
            return;
        const std::uint32_t last = std::min<std::uint64_t>(std::uint64_t(start) + length, PhysicalMemory::size_bytes);
        ASAN_UNPOISON_MEMORY_REGION(memory_.host(start), last - start);
    }

    void mailbox_init(int count, std::uint32_t at)
    {
        name(at, 8u * std::uint32_t(count));
        count_ = count;
        base_ = at;
    }
    bool has_mailboxes() const { return count_ > 0; }
    int count() const { return count_; }
    std::uint32_t out_box(int i) const { return base_ + 4u * std::uint32_t(i); }
    std::uint32_t in_box(int i) const { return base_ + 4u * std::uint32_t(count_ + i); }

    void put(std::uint32_t at, std::uint8_t value) { *memory_.host(at) = value; }
    void put24(std::uint32_t at, std::uint32_t value)
    {
        put(at, std::uint8_t(value >> 16));
        put(at + 1, std::uint8_t(value >> 8));
        put(at + 2, std::uint8_t(value));
    }
    std::uint8_t get(std::uint32_t at) const { return *memory_.host(at); }
    std::uint32_t get24(std::uint32_t at) const
    {
        return std::uint32_t(get(at)) << 16 | std::uint32_t(get(at + 1)) << 8 | get(at + 2);
    }

    std::set<std::uint32_t> handed_over;

private:
    PhysicalMemory& memory_;
    int count_ = 0;
    std::uint32_t base_ = 0;
};

std::vector<std::uint8_t> factory_bytes()
{
    const std::string path = fuzz::scratch_file("factory.drive");
    std::string error;
    FUZZ_CHECK(save_image(path, factory_image({}), error));
    return fuzz::read_bytes(path);
}

// A CCB in slot `slot`, with the data buffer it names; its address.
std::uint32_t write_ccb(FuzzedDataProvider& in, Initiator& host)
{
    const std::uint32_t ccb = ccb_area + ccb_slot * in.ConsumeIntegralInRange<std::uint32_t>(0, ccb_slots - 1);
    host.name(ccb, ccb_slot);
    std::uint8_t bytes[30];
    for (std::uint8_t& b : bytes)
        b = in.ConsumeIntegral<std::uint8_t>();
    if (in.ConsumeBool())
        bytes[0] = in.ConsumeBool() ? 0x00 : 0x03;
    if (in.ConsumeBool())
        bytes[1] &= 0x18;  // target 0, LUN 0, the direction bits random
    if (in.ConsumeBool())
        bytes[2] = in.ConsumeBool() ? 6 : 10;
    if (in.ConsumeBool())
        bytes[3] = in.ConsumeIntegralInRange<std::uint8_t>(0, 1);
    if (in.ConsumeBool())
        bytes[18] = known_opcodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(known_opcodes) - 1)];
    std::uint32_t length = std::uint32_t(bytes[4]) << 16 | std::uint32_t(bytes[5]) << 8 | bytes[6];
    std::uint32_t pointer = std::uint32_t(bytes[7]) << 16 | std::uint32_t(bytes[8]) << 8 | bytes[9];
    if (in.ConsumeBool())
        length &= 0x1FFFF;
    if (pointer < data_floor)
        pointer += data_floor;
    length = std::min(length, address_space - pointer);
    for (int i = 0; i < 3; ++i) {
        bytes[4 + i] = std::uint8_t(length >> (16 - 8 * i));
        bytes[7 + i] = std::uint8_t(pointer >> (16 - 8 * i));
    }
    for (std::uint32_t i = 0; i < sizeof bytes; ++i)
        host.put(ccb + i, bytes[i]);
    host.name(pointer, length);
    return ccb;
}

void hand_over(FuzzedDataProvider& in, Initiator& host, std::uint32_t ccb)
{
    if (!host.has_mailboxes())
        return;
    const int box = in.ConsumeIntegralInRange(0, host.count() - 1);
    const std::uint8_t action = in.ConsumeBool() ? 0x01 : in.ConsumeIntegral<std::uint8_t>();
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        // Past the memory, where it reads FFh; at the top of the space its
        // far end wraps to address 0.
        ccb = in.ConsumeIntegralInRange<std::uint32_t>(PhysicalMemory::size_bytes, address_space - 1);
        host.name(ccb, ccb_slot);
    }
    host.handed_over.insert(ccb);
    host.put24(host.out_box(box) + 1, ccb);
    host.put(host.out_box(box), action);
}

// The host empties its incoming mailboxes.
void take_completions(Initiator& host)
{
    if (!host.has_mailboxes())
        return;
    for (int i = 0; i < host.count(); ++i) {
        const std::uint32_t box = host.in_box(i);
        if (host.get(box) == 0)
            continue;
        FUZZ_CHECK(host.handed_over.count(host.get24(box + 1)) == 1);
        host.put(box, 0);
    }
}

void let_time_pass(FuzzedDataProvider& in, Scheduler& clock)
{
    if (in.ConsumeBool()) {
        if (const auto next = clock.next_event_us())
            clock.advance_to(std::max(*next, clock.now_us()));
    } else
        clock.advance_to(clock.now_us() + in.ConsumeIntegralInRange<micros>(0, 300 * us_per_s));
    clock.run_due();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::uint8_t> image = factory_bytes();
    static const std::string path = fuzz::scratch_file("korva.drive");
    fuzz::write_bytes(path, image.data(), image.size());
    FuzzedDataProvider in(data, size);

    Scheduler clock(ClockMode::virtual_time);
    IoBus io;
    InterruptControllers pic(io);
    PhysicalMemory memory;
    ScsiBus bus(clock);
    std::string error;
    std::unique_ptr<KorvaDrive> drive = KorvaDrive::open(path, clock, bus, error);
    FUZZ_CHECK(drive);
    bus.attach(0, drive.get());
    AdapterJumpers jumpers;
    if (in.ConsumeBool())
        jumpers.scsi_id = in.ConsumeIntegralInRange(0, 7);
    {
        Initiator host(memory);
        Aha1540 adapter(jumpers, io, memory, clock, pic, bus);

        for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
            switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0: io.write(base, in.ConsumeIntegral<std::uint8_t>()); break;
            case 1: io.read(std::uint16_t(base + in.ConsumeIntegralInRange(0, 3))); break;
            case 2:
                io.write(std::uint16_t(base + in.ConsumeIntegralInRange(2, 3)), in.ConsumeIntegral<std::uint8_t>());
                break;
            case 3: {
                const int bytes = in.ConsumeIntegralInRange(1, 6);
                for (int i = 0; i < bytes; ++i) {
                    std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
                    io.write(base + 1, b == 0x01 ? 0x00 : b);
                    if (in.ConsumeBool())
                        io.read(base + 1);
                }
                break;
            }
            case 4: {
                // Address bytes 00h, 10h, 00h-0Ch: none is 01h.
                const int count = in.ConsumeIntegralInRange(1, 255);
                const std::uint32_t at = mailbox_area + 4u * in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
                host.mailbox_init(count, at);
                for (std::uint8_t b : {std::uint8_t(0x01), std::uint8_t(count), std::uint8_t(at >> 16),
                                       std::uint8_t(at >> 8), std::uint8_t(at)})
                    io.write(base + 1, b);
                break;
            }
            case 5:
            case 6: {
                hand_over(in, host, write_ccb(in, host));
                if (in.ConsumeBool())
                    io.write(base + 1, 0x02);
                break;
            }
            case 7: take_completions(host); break;
            case 8: let_time_pass(in, clock); break;
            case 9:
                if (in.ConsumeIntegralInRange(0, 7) == 0)
                    drive->power_cycle();
                break;
            }
        }
        for (int i = 0; i < 50 && clock.next_event_us(); ++i) {
            take_completions(host);
            clock.advance_to(std::max(*clock.next_event_us(), clock.now_us()));
            clock.run_due();
        }
    }
    drive.reset();
    DriveImage left;
    FUZZ_CHECK(load_image(path, left, error));
    return 0;
}
