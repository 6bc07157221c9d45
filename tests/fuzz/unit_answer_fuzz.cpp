// What a real unit answers a command -- its status, the sense segment, the
// residual and its kind, the data-in room and the data sent -- taken by the
// back end and handed to the adapter's data phase for a CCB of any length,
// direction and place in the PC's memory (and data out read where they lie
// there): never a read or write past the
// answer's buffers, never more bytes moved than the CCB or the answer holds,
// sense only with a CHECK CONDITION and always in the fixed format.
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "bench/adapter/ccb_data_phase.h"
#include "bench/pc/memory.h"
#include "bench/scsi/unit_answer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bench::PhysicalMemory memory;
    FuzzedDataProvider input(data, size);
    bench::UnitAnswer answer;
    answer.status = input.ConsumeIntegral<std::uint8_t>();
    answer.underflow = input.ConsumeBool();
    answer.residual = input.ConsumeIntegral<std::uint32_t>();
    const auto direction = input.PickValueInArray(
        {bench::AnswerDirection::none, bench::AnswerDirection::in, bench::AnswerDirection::out});
    const std::size_t sent = input.ConsumeIntegralInRange<std::size_t>(0, 0x10000 + 16);
    const std::uint32_t pointer = input.ConsumeIntegral<std::uint32_t>() & 0xFFFFFF;
    const std::uint32_t length = input.ConsumeIntegralInRange<std::uint32_t>(0, 0x10000 + 16);
    const auto ccb_direction = bench::CcbDirection(input.ConsumeIntegralInRange<int>(0, 3));
    // Exactly as long as the unit sent it: a read past it is a finding.
    const std::vector<std::uint8_t> segment = input.ConsumeRemainingBytes<std::uint8_t>();
    answer.segment = segment.empty() ? nullptr : segment.data();
    answer.segment_size = segment.size();

    const bench::TakenAnswer taken = bench::take_unit_answer(answer, direction, sent);
    FUZZ_CHECK(taken.status == answer.status);
    FUZZ_CHECK(taken.bytes_in <= sent && taken.not_taken <= sent);
    FUZZ_CHECK(direction == bench::AnswerDirection::in || taken.bytes_in == 0);
    FUZZ_CHECK(direction == bench::AnswerDirection::out || taken.not_taken == 0);
    if (!taken.sense.empty()) {
        FUZZ_CHECK(answer.status == 0x02);
        FUZZ_CHECK(taken.sense.size() >= 18);
        FUZZ_CHECK((taken.sense[0] & 0x7F) == 0x70 || (taken.sense[0] & 0x7F) == 0x71 ||
                   (segment.size() > 2 && (segment[2] & 0x7F) != 0x72 && (segment[2] & 0x7F) != 0x73));
    }

    // The answer's own buffer, exactly as large as the room or the data sent.
    const std::vector<std::uint8_t> buffer(sent, 0xA5);
    bench::CcbDataPhase phase(memory, pointer, length, ccb_direction);
    const std::size_t moved =
        bench::hand_over(direction, buffer.data(), buffer.size(), taken.bytes_in, taken.not_taken, phase);
    FUZZ_CHECK(phase.moved() <= length);
    // Data out read where they lie: all of them inside the PC's memory.
    bench::CcbDataPhase out(memory, pointer, length, ccb_direction);
    if (const std::uint8_t* lying = out.from_initiator_in_place(sent)) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < sent; ++i)
            sum += lying[i];
        FUZZ_CHECK(out.moved() == sent && sent <= length && sum <= 0xFF * sent);
    }
    if (direction == bench::AnswerDirection::in)
        FUZZ_CHECK(moved <= taken.bytes_in && moved <= length);
    else
        FUZZ_CHECK(moved <= sent);
    return 0;
}
