#include "drive/access_key.h"

#include <cstring>

#include "console/console.h"
#include "hostadapter/exit.h"
#include "platform/platform.h"

const char ACCESS_KEY_FILE_NAME[] = "QUORVEX.KEY";

namespace {

// The value KORVA drives leave the factory with.
constexpr uint8_t DEFAULT_ACCESS_KEY[ACCESS_KEY_BYTES] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1};

// Room for the digits, a line end and a little more: anything longer is
// not a key file.
constexpr int KEY_FILE_ROOM = 32;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

uint8_t access_key[ACCESS_KEY_BYTES] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1};

int parse_access_key(const char* text, int length, uint8_t* key)
{
    constexpr int digits = 2 * ACCESS_KEY_BYTES;
    if (length < digits)
        return 0;
    uint8_t value[ACCESS_KEY_BYTES] = {};
    for (int i = 0; i < digits; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0)
            return 0;
        // The first digit of a pair moves up four bits when the second arrives: 'b' then '7' gives
        // 0Bh, then B7h.
        value[i / 2] = uint8_t(value[i / 2] << 4 | v);
    }
    for (int i = digits; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            return 0;
    // The key is written only once the whole text has passed, so a refused text leaves it as it
    // was.
    std::memcpy(key, value, sizeof value);
    return 1;
}

void read_access_key()
{
    std::memcpy(access_key, DEFAULT_ACCESS_KEY, sizeof access_key);
    const int handle = dos_open_read(ACCESS_KEY_FILE_NAME);
    if (handle == -1)
        return;
    char text[KEY_FILE_ROOM];
    const int length = dos_read(handle, text, sizeof text);
    dos_close(handle);
    // A completely filled buffer is refused because the file may go on beyond it; at most 31 bytes
    // are accepted.
    if (length < 0 || length == int(sizeof text) || !parse_access_key(text, length, access_key)) {
        std::memset(text, 0, sizeof text);
        con_printf("\nAccess key file %s is not ten hex digits: exiting QUORVEX\n", ACCESS_KEY_FILE_NAME);
        exitroutine();
    }
    std::memset(text, 0, sizeof text);
}
