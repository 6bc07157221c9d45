#include "run/preparation.h"

#include "console/console.h"
#include "drive/access_key.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/eeprom_access.h"
#include "drive/reserved_area_map.h"
#include "drive/security_access.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "run/control_file.h"
#include "run/program_start.h"

uint8_t eeprombyte41 = 0;

namespace {

const char STARS58[] = "**********************************************************";

void show_mode()
{
    if (ROMRAMMODE == RAM)
        putcur(0, 0, 0);
    con_printf("%s\n", STARS58);
    con_printf(ROMRAMMODE == RAM ? "*   Drive is in RAM MODE                                 *\n"
                                 : "*   Drive is in ROM MODE                                 *\n");
    con_printf("%s\n", STARS58);
    con_printf("Enter any key to continue or [ESC]  to Exit: ");
    inbyte = int8_t(get_key());
    con_printf("\n");
    if (inbyte == ESCAPE)
        exitroutine();
}

}  // namespace

void probe()
{
    rci = exec6(TEST_UNIT_READY, 0, 0, 0, 0, 0);
    if (rci != 0)
        con_printf("\nError in exec6 rci = %d\n", rci);
}

int8_t show_box(const char* const* lines, int count)
{
    blank_screen();
    putcur(0, 0, 0);
    for (int i = 0; i < count; ++i)
        con_printf("%s\n", lines[i]);
    con_printf("Enter any key to continue or [ESC]  to Exit: ");
    inbyte = int8_t(get_key());
    return inbyte;
}

void prepare_drive()
{
    blank_screen();
    putcur(0, 0, 0);
    read_access_key();
    check_mode();
    show_mode();
    set_security_access_rom();
    con_printf("Read EEPROM Spin-up Option\n");
    eeprombyte41 = read_eeprom_byte(SPIN_UP_ADDRESS);
    // Both conditions are needed: a CUST byte on a drive in RAM mode is left as it is.
    // eeprombyte41 keeps the value read before the write, so it still says CUST afterwards, and a
    // key other than escape carries on to the map.
    if (eeprombyte41 == CUST && ROMRAMMODE == ROM) {
        write_eeprom_byte(uint8_t(SPIN_UP_ADDRESS), MFG);
        const char* const box[] = {STARS58, "*       Cycle power to force SPIN-UP of drive            *", STARS58};
        show_box(box, 3);
        con_printf("\n");
        if (inbyte == ESCAPE)
            exitroutine();
    }
    con_printf("\n");
    read_reserved_area_map();
}
