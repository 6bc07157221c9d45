#include "bench/drive/eeprom_commands.h"

#include "bench/drive/command_times.h"
#include "bench/drive/eeprom.h"
#include "bench/scsi/cdb_fields.h"
#include "bench/scsi/sense_codes.h"

namespace bench::eeprom {

std::optional<Sense> eeprom_fields(const DriveState&, const std::uint8_t* c)
{
    if (c[1] != cdb::eeprom_read && c[1] != cdb::eeprom_write)
        return sense::invalid_field_in_cdb;
    if (!Eeprom::holds(cdb::eeprom_address(c)))
        return sense::address_out_of_range;
    return std::nullopt;
}

micros read_us(const DriveState&, const std::uint8_t*) { return command_time::eeprom_read_us; }
micros write_us(const DriveState&, const std::uint8_t*) { return command_time::eeprom_write_us; }

Completion read(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    std::uint8_t value = state.image.eeprom.read(cdb::eeprom_address(cmd.cdb.data()));
    if (corrupt)
        value ^= 0xFF;
    return state.good(data.to_initiator(&value, cdb::eeprom_read_bytes));
}

// The byte is journaled before GOOD is returned. If that fails, keep() has already put the old
// byte back when CHECK CONDITION is reported.
Completion write(DriveState& state, const ScsiCommand& cmd, DataPhase&, Corruption corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    state.write_eeprom(cdb::eeprom_address(c), std::uint8_t(corrupt ? cdb::eeprom_data(c) ^ 0xFF : cdb::eeprom_data(c)));
    if (!state.keep())
        return state.check(sense::internal_target_failure);
    return state.good();
}

}  // namespace bench::eeprom
