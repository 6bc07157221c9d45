#include "bench/drive/security_access.h"

#include <algorithm>

#include "bench/scsi/cdb_fields.h"
#include "bench/scsi/sense_codes.h"

namespace bench::security {

std::optional<Sense> access_fields(const DriveState& state, const std::uint8_t* c)
{
    const AccessKey& key = state.image.access_key;
    // The key comes before the level, so a wrong key gets the same answer whatever level it asks
    // for.
    if (!std::equal(key.begin(), key.end(), c + cdb::key_first))
        return sense::invalid_command_operation_code;
    const std::uint8_t level = cdb::access_level(c);
    if (level != access_level_ram && level != access_level_rom)
        return sense::invalid_field_in_cdb;
    return std::nullopt;
}

Completion access(DriveState& state, const ScsiCommand& cmd, DataPhase&, Corruption)
{
    // Stored unchecked: access_fields must have accepted this CDB.
    state.access_level = cdb::access_level(cmd.cdb.data());
    return state.good();
}

}  // namespace bench::security
