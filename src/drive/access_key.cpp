#include "drive/access_key.h"

#include <cstring>

#include "console/console.h"
#include "platform/platform.h"

const char access_key_file_name[] = "QUORVEX.KEY";

namespace {

// The value KORVA drives leave the factory with.
constexpr uint8_t default_access_key[access_key_bytes] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1};

// Room for the digits, a line end and a little more: anything longer is
// not a key file.
constexpr int key_file_room = 32;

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

uint8_t access_key[access_key_bytes] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1};

int parse_access_key(const char* text, int length, uint8_t* key)
{
    constexpr int digits = 2 * access_key_bytes;
    if (length < digits)
        return 0;
    uint8_t value[access_key_bytes] = {};
    for (int i = 0; i < digits; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0)
            return 0;
        value[i / 2] = uint8_t(value[i / 2] << 4 | v);
    }
    for (int i = digits; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            return 0;
    std::memcpy(key, value, sizeof value);
    return 1;
}

void read_access_key()
{
    std::memcpy(access_key, default_access_key, sizeof access_key);
    const int handle = dos_open_read(access_key_file_name);
    if (handle == -1)
        return;
    char text[key_file_room];
    const int length = dos_read(handle, text, sizeof text);
    dos_close(handle);
    if (length < 0 || length == int(sizeof text) || !parse_access_key(text, length, access_key)) {
        std::memset(text, 0, sizeof text);
        con_printf("\nAccess key file %s is not ten hex digits: exiting QUORVEX\n", access_key_file_name);
        exitroutine();
    }
    std::memset(text, 0, sizeof text);
}
