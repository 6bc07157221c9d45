#include "run/download_sequence.h"

#include <cstring>
#include <initializer_list>

#include "console/console.h"
#include "drive/code_verification.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/eeprom_access.h"
#include "drive/eeprom_update.h"
#include "drive/firmware_download.h"
#include "drive/read_write_channel.h"
#include "drive/reserved_area_map.h"
#include "drive/security_access.h"
#include "hostadapter/exit.h"
#include "run/command_prompt.h"
#include "run/control_file.h"
#include "run/preparation.h"
#include "run/program_start.h"
#include "run/reserved_area_formatting.h"
#include "run_files/file_name_prompt.h"

namespace {

const char STARS53[] = "*****************************************************";

void write_spin_up_byte(uint8_t value) { write_eeprom_byte(uint8_t(SPIN_UP_ADDRESS), value); }

// The operator's spin-up choice, when line 15 makes one, with ROM access
// first: a power cycle or reset since the last grant has ended it.
void write_chosen_spin_up()
{
    if (!named(spin_up_string))
        return;
    set_security_access_rom();
    probe();
    write_spin_up_byte(spin_up_flag);
}

// Every file the run will load, loaded once before anything on the drive
// changes, so that a missing or unusable one ends the run with its own
// message here rather than half way through.
void check_files()
{
    if (named(eepromfilename))
        load_eeprom_file();
    // The alternate file only replaces the primary that is executed; korvafilename itself is
    // checked in the loop below, because downloads() saves it.
    if (named(korvafilename))
        check_primary_file(named(altkorvafilename) ? altkorvafilename : korvafilename);
    for (const char* name : {korvafilename, configfilename, korva1filename, korva2filename})
        if (named(name))
            check_code_file(name);
    if (named(rwconfigfilename))
        check_read_write_file(rwconfigfilename);
}

// The files the control file names for the downloads: a name typed at a
// save prompt must not be one of them.
void note_control_file_names()
{
    note_run_file(EEPROM_FILE, eepromfilename);
    note_run_file(ALTERNATE_FILE, altkorvafilename);
    note_run_file(CONFIGURATION_FILE, configfilename);
    note_run_file(PRIMARY_FILE, korvafilename);
    note_run_file(OVERLAY1_FILE, korva1filename);
    note_run_file(OVERLAY2_FILE, korva2filename);
    note_run_file(CHANNEL_FILE, rwconfigfilename);
}

void last_chance()
{
    const char* const box[] = {STARS53, "*  This is the last chance to exit program prior to *",
                               "*  downloading code with out altering drive code.   *", STARS53};
    if (show_box(box, 4) != ESCAPE)
        return;
    write_chosen_spin_up();
    exitroutine();
}

void update_eeprom_from_file()
{
    set_security_access_ram();
    probe();
    setup_to_update_eeprom();
    const char* const box[] = {STARS53, "*  Cycle power to force reread of EEProm:           *", STARS53};
    show_box(box, 3);
}

void download_primary()
{
    if (!named(korvafilename))
        primary_missing_exit();
    primaryname = named(altkorvafilename) ? altkorvafilename : korvafilename;
    download_and_execute_primary();
    probe();
}

struct code_download {
    char* file;
    uint8_t id;
    uint32_t length;
    int8_t codetype;
};

void download_and_verify(const code_download& d)
{
    // The globals are set again in each round, so a repeat does not depend on what the calls left
    // in them. The length goes out high byte first: 0x012345 would give 0x01, 0x23 and 0x45, so it
    // must fit in 24 bits.
    do {
        overlayname = d.file;
        wrbuffer_mode = DOWNLOAD_SAVE;
        wrbuffer_id = d.id;
        wrbuffer_msb = uint8_t(d.length >> 16);
        wrbuffer_nsb = uint8_t(d.length >> 8);
        wrbuffer_lsb = uint8_t(d.length);
        download_and_save_code();
    } while (compare_code_reserved_area(d.codetype) != 0);
}

void downloads()
{
    const code_download codes[] = {
        {korvafilename, PRIMARY_ID, CODE_DOWNLOAD_LENGTH, KORVA0},
        {configfilename, CONFIG_ID, CONFIG_DOWNLOAD_LENGTH, CONFIG},
        {korva1filename, OVERLAY1_ID, CODE_DOWNLOAD_LENGTH, KORVA1},
        {korva2filename, OVERLAY2_ID, CODE_DOWNLOAD_LENGTH, KORVA2},
    };
    for (const code_download& d : codes)
        if (named(d.file))
            download_and_verify(d);
    if (named(rwconfigfilename) && read_write_file_wanted(rwconfigfilename)) {
        do {
            overlayname = rwconfigfilename;
            write_read_write_copies();
        } while (compare_code_reserved_area(READWRITE) != 0);
    }
}

}  // namespace

void write_read_write_copies()
{
    const uint8_t cylinders[3] = {rwchancylcpy1, rwchancylcpy2, rwchancylcpy3};
    const uint8_t heads[3] = {rwchanheadcpy1, rwchanheadcpy2, rwchanheadcpy3};
    for (int n = 0; n < 3; ++n) {
        const uint8_t cdb[10] = {WRITE_RESERVED_SECTORS, 0x00, 0x00, cylinders[n], heads[n], 0x00, 0x00,
                                 RESERVED_FLAGS,         0x04, 0x00};
        // Each copy needs its own command block in scsi_byte before the write; only the cylinder
        // and head bytes differ. Copies are numbered from 1.
        std::memcpy(scsi_byte, cdb, sizeof cdb);
        write_read_write_parameters(int8_t(n + 1));
    }
}

void download_sequence()
{
    note_control_file_names();
    if (update_flag != update) {
        check_adaptive_read_write_param();
        if (save_adaptive_flag == 1) {
            std::strcpy(rwconfigfilename, rwconfigadaptivefilename);
            note_run_file(CHANNEL_FILE, rwconfigfilename);
        }
    }
    check_files();
    if (format_reserved_flag == 1)
        save_before_formatting();
    last_chance();
    if (named(eepromfilename)) {
        update_eeprom_from_file();
        if (!named(korvafilename) && !named(configfilename) && !named(korva1filename) && !named(korva2filename) &&
            !named(rwconfigfilename)) {
            write_chosen_spin_up();
            exitroutine(RUN_DONE);
        }
    }
    do_reset();
    set_security_access_rom();
    probe();
    write_spin_up_byte(eeprombyte41);
    if (named(eepromfilename)) {
        con_printf("\n");
        read_reserved_area_map();
    }
    download_primary();
    if (format_reserved_flag == 1)
        format_reserved_areas();
    set_security_access_ram();
    probe();
    downloads();
    delaysec(1);
    if (format_reserved_flag == 1)
        put_saved_data_back();
    set_security_access_rom();
    probe();
    if (named(spin_up_string))
        write_spin_up_byte(spin_up_flag);
    do_reset();
    exitroutine(RUN_DONE);
}
