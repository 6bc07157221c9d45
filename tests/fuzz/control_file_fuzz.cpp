// Reads arbitrary bytes as the control file and checks what the reader left
// in the parameters: every field terminated within its 80 characters, every
// value it took upper case and free of blanks, and the flags consistent with
// their texts.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_platform.h"
#include "run/control_file.h"
#include "utility/control_file_globals.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and works with NDEBUG defined, unlike
// assert.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool is_yes_no(const char* text) { return std::strcmp(text, "YES") == 0 || std::strcmp(text, "NO") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const char name[] = "QUORVEX.CFG";
    reset_control_file_globals();
    char before[PARAMETER_COUNT][PARAMETER_FIELD_SIZE];
    for (int n = 0; n < PARAMETER_COUNT; ++n)
        std::memcpy(before[n], parameter_lines[n].field, PARAMETER_FIELD_SIZE);
    filenameptr = name;
    fake_set_file(data, size);

    if (setjmp(fake_exit_point) == 0) {
        load_control_file();
        check(std::strcmp(TempRevisionString, "1.2") == 0);
    } else {
        check(std::strcmp(TempRevisionString, "1.2") != 0);
    }

    check(Mynum_bytes == (size < CONTROL_FILE_READ_SIZE ? size : CONTROL_FILE_READ_SIZE));
    check(filebuf[Mynum_bytes] == '\0');
    check(std::memchr(TempRevisionString, '\0', PARAMETER_FIELD_SIZE) != nullptr);
    if (prevbufptr != nullptr)
        check(prevbufptr >= filebuf && prevbufptr < filebuf + sizeof filebuf);

    for (int n = 0; n < PARAMETER_COUNT; ++n) {
        const char* field = parameter_lines[n].field;
        check(std::memchr(field, '\0', PARAMETER_FIELD_SIZE) != nullptr);
        if (std::strcmp(field, before[n]) == 0)
            continue;
        for (const char* c = field; *c != '\0'; ++c)
            check(*c != ' ' && *c != '\r' && *c != '\n' && !(*c >= 'a' && *c <= 'z'));
    }
    check(is_yes_no(format_reserved_string) && is_yes_no(save_defectlist_string) && is_yes_no(save_rwchannel_string));
    check(format_reserved_flag == (format_reserved_string[0] == 'Y' ? 1 : 0));
    check(spin_up_flag == (std::strcmp(spin_up_string, "CUSTOMER") == 0 ? CUST : MFG));
    check(save_dlist_flag == DLIST_NOT_SAVED);
    return 0;
}
