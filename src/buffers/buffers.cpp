// The two data buffers: selection, clearing, comparing and single-byte access.
#include "buffers/buffers.h"

#include <algorithm>

uint8_t* bufa = nullptr;
uint8_t* bufb = nullptr;
int8_t buffer = 'A';
uint16_t startaddress = 0;
uint16_t compare_length = 0;
uint8_t* bufa_ptr = nullptr;
uint8_t* bufb_ptr = nullptr;
uint16_t num_bytes = 0;
const uint8_t* data_ptr = nullptr;
uint8_t* buf_ptr = nullptr;

namespace {

const uint8_t ZERO_BYTE = 0;

// FFFFh stands for 65 536, so a count of exactly 65 535 cannot be expressed.
uint32_t count_of(uint16_t count) { return count == WHOLE_BUFFER ? BUFFER_BYTES : count; }

// The buffer a pointer lies in: buffer B begins where A ends.
uint8_t* base_of(const uint8_t* p) { return p >= bufb ? bufb : bufa; }

}  // namespace

int clear_buffer(int8_t buf)
{
    // Folded here because buffer_of compares with exactly 'B': an unfolded 'b' would clear buffer
    // A.
    if (buf >= 'a' && buf <= 'z')
        buf = int8_t(buf - 'a' + 'A');
    // Hands its arguments to fill_1 through the shared globals, so any values a caller had set
    // there are overwritten.
    buf_ptr = buffer_of(buf);
    num_bytes = WHOLE_BUFFER;
    data_ptr = &ZERO_BYTE;
    fill_1();
    return 0;
}

void fill_1()
{
    uint8_t* base = base_of(buf_ptr);
    const uint32_t at = uint32_t(buf_ptr - base);
    const uint32_t total = count_of(num_bytes);
    // The part past the buffer's end goes to its start: at offset FFF0h with num_bytes 20h, 10h
    // bytes are stored there and 10h from offset 0. Without the split, a fill of A would run into
    // B.
    const uint32_t first = std::min(total, BUFFER_BYTES - at);
    std::fill_n(buf_ptr, first, *data_ptr);
    std::fill_n(base, total - first, *data_ptr);
}

uint16_t get_miscompare_addr() { return startaddress; }

uint8_t compbuf(uint16_t comparestart, uint16_t length)
{
    compare_length = length;
    bufa_ptr = bufa + comparestart;
    bufb_ptr = bufb + comparestart;
    return compare_data();
}

uint8_t compare_data()
{
    // This one offset serves both buffers, so differences are found only between bytes at equal
    // offsets.
    const uint32_t at = uint32_t(bufa_ptr - bufa);
    const uint32_t total = compare_length == 0 ? 0 : count_of(compare_length);
    // Two runs at most: up to the buffer's end, then on from offset 0.
    uint32_t done = 0;
    while (done < total) {
        const uint32_t from = (at + done) % BUFFER_BYTES;
        const uint32_t run = std::min(total - done, BUFFER_BYTES - from);
        const auto diff = std::mismatch(bufa + from, bufa + from + run, bufb + from);
        if (diff.first != bufa + from + run) {
            // Counted from the buffer's start, not from comparestart; an equal comparison leaves
            // the earlier value in place.
            startaddress = uint16_t(diff.first - bufa);
            return 0xFF;
        }
        done += run;
    }
    return 0;
}

uint8_t* buffer_of(int8_t buf) { return buf == 'B' ? bufb : bufa; }

// A 16-bit address cannot reach outside the 64 KB buffer.
uint8_t getbyte(int8_t buf, uint16_t address) { return buffer_of(buf)[address]; }

void putbyte(int8_t buf, uint16_t address, uint8_t value) { buffer_of(buf)[address] = value; }
