#include "bench/drive/reserved_area_commands.h"

#include <vector>

#include "bench/drive/command_times.h"
#include "bench/drive/faults.h"
#include "bench/scsi/cdb_fields.h"
#include "bench/scsi/sense_codes.h"

namespace bench::reserved {

namespace {

// Medium time and bus time are added up, as if one followed the other.
micros transfer_us(const DriveState& state, const std::uint8_t* c, bool write)
{
    const int sectors = cdb::sector_count(c);
    return command_time::medium_us(sectors, write, state.image.reserved_area.geometry().sectors_per_track) +
           command_time::bus_us(std::size_t(sectors) * sector_bytes);
}

}  // namespace

Completion format_reserved_areas(DriveState& state, const ScsiCommand&, DataPhase&, Corruption)
{
    state.format_all();
    if (!state.keep())
        return state.check(sense::internal_target_failure);
    return state.good();
}

std::optional<Sense> read_sectors_fields(const DriveState& state, const std::uint8_t* c)
{
    if (cdb::formats_track(c))
        return sense::invalid_field_in_cdb;
    if (!state.image.reserved_area.holds(cdb::track(c), cdb::sector_count(c)))
        return sense::address_out_of_range;
    return std::nullopt;
}

micros read_sectors_us(const DriveState& state, const std::uint8_t* c) { return transfer_us(state, c, false); }

Completion read_sectors(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    std::vector<std::uint8_t> bytes = state.image.reserved_area.read(cdb::track(c), cdb::sector_count(c));
    if (corrupt)
        spoil(bytes, corrupt);
    // The count reported is the one to_initiator returns, not the length asked for.
    return state.good(data.to_initiator(bytes.data(), bytes.size()));
}

std::optional<Sense> write_sectors_fields(const DriveState& state, const std::uint8_t* c)
{
    const ReservedArea& area = state.image.reserved_area;
    const bool format = cdb::formats_track(c);
    // A format covers one whole track and takes no data, so a sector count beside it is refused.
    // The range check below then uses a full track in place of the count.
    if (format && cdb::sector_count(c) != 0)
        return sense::invalid_field_in_cdb;
    if (!area.holds(cdb::track(c), format ? area.geometry().sectors_per_track : cdb::sector_count(c)))
        return sense::address_out_of_range;
    return std::nullopt;
}

micros write_sectors_us(const DriveState& state, const std::uint8_t* c)
{
    // The sector count is zero for a format, so its time is fixed instead of being worked out from
    // the count.
    if (cdb::formats_track(c))
        return command_time::seek_us + 2 * command_time::revolution_us;
    return transfer_us(state, c, true);
}

Completion write_sectors(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    const TrackAddress track = cdb::track(c);
    if (cdb::formats_track(c)) {
        state.format_track(track);
        if (!state.keep())
            return state.check(sense::internal_target_failure);
        return state.good();
    }
    const int sectors = cdb::sector_count(c);
    std::vector<std::uint8_t> bytes(std::size_t(sectors) * sector_bytes);
    // Cut to what arrived: if 600 bytes come for 2 sectors, 600 is reported as moved, while
    // write_sectors is still told to cover both sectors.
    bytes.resize(data.from_initiator(bytes.data(), bytes.size()));
    const std::size_t moved = bytes.size();
    if (corrupt)
        spoil(bytes, corrupt);
    state.write_sectors(track, sectors, bytes);
    // The data has already crossed the bus, so a failed keep() still reports it as moved.
    if (!state.keep())
        return state.check(sense::internal_target_failure, moved);
    return state.good(moved);
}

}  // namespace bench::reserved
