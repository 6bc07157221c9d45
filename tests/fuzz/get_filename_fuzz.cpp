// Takes every value get_filename finds in arbitrary text, from every starting
// point, and checks that it stays inside the text and hands back a value that
// is terminated, space-free and on one line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "run/control_file.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Exactly the text and its end mark, so that any read past it is caught.
    char* text = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(text, data, size);
    text[size] = '\0';
    char* end = text + size;

    for (char* start = text; start < end;) {
        char* before = prevbufptr;
        char* value = get_filename(start);
        if (value == nullptr) {
            check(prevbufptr == before);
            ++start;
            continue;
        }
        check(value > start && value < end);
        check(prevbufptr > value && prevbufptr <= end);
        std::size_t length = std::strlen(value);
        check(length > 0 && (value + length == prevbufptr - 1 || value + length == prevbufptr));
        check(std::strpbrk(value, " \r\n") == nullptr);
        start = prevbufptr;
    }
    prevbufptr = nullptr;
    std::free(text);
    return 0;
}
