#include "bench/drive/standard_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/drive/command_times.h"
#include "bench/drive/defect_list.h"
#include "bench/drive/faults.h"
#include "bench/drive/reserved_items.h"
#include "bench/scsi/cdb_fields.h"
#include "bench/scsi/sense_codes.h"
#include "bench/scsi/sense_format.h"

namespace bench::standard {

namespace {

// The largest parameter list WRITE BUFFER takes; write_buffer_fields refuses more, which also
// bounds the memory write_buffer sets aside.
constexpr std::uint32_t code_buffer_bytes = 65536;

// An empty result means the id names no stored item. write_buffer_fields turns that into a
// refusal, and the later steps of a download and save use the result without testing it.
std::optional<StoredItem> buffer_item(std::uint8_t buffer_id)
{
    switch (buffer_id) {
    case 0x10: return StoredItem::primary;
    case 0x15: return StoredItem::configuration;
    case 0x18: return StoredItem::overlay1;
    case 0x1C: return StoredItem::overlay2;
    default: return std::nullopt;
    }
}

// A fault is applied after the answer has been cut, so it falls on bytes that are really offered
// to the initiator.
Completion send(DriveState& state, DataPhase& data, std::vector<std::uint8_t> bytes, Corruption corrupt)
{
    if (corrupt)
        spoil(bytes, corrupt);
    return state.good(data.to_initiator(bytes.data(), bytes.size()));
}

}  // namespace

Completion test_unit_ready(DriveState& state, const ScsiCommand&, DataPhase&, Corruption) { return state.good(); }

Completion request_sense(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const std::size_t allocation = cdb::allocation6(cmd.cdb.data());
    std::vector<std::uint8_t> bytes;
    // Another LUN is answered first and leaves a pending unit attention in place for LUN 0.
    if (cmd.lun != 0)
        bytes = fixed_sense(sense::lun_not_supported, allocation);
    else if (state.unit_attention) {
        // Reported once: the attention is cleared as soon as its block is built, and the next
        // REQUEST SENSE returns the stored sense.
        bytes = fixed_sense(*state.unit_attention, allocation);
        state.unit_attention.reset();
    } else
        bytes = fixed_sense(state.sense, allocation);
    return send(state, data, std::move(bytes), corrupt);
}

Completion inquiry(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    std::vector<std::uint8_t> bytes(36, 0);
    bytes[0] = cmd.lun ? 0x7F : 0x00;  // a direct-access device; none at other LUNs
    bytes[2] = 0x02;                   // SCSI-2
    bytes[3] = 0x02;                   // response data format
    // Additional length, 36 - 5 = 31. It is set before the cut, so a short allocation still learns
    // the full size.
    bytes[4] = std::uint8_t(bytes.size() - 5);
    std::memcpy(&bytes[8], "KORVA   ", 8);
    std::memcpy(&bytes[16], "KV8053          ", 16);
    // Shows which code is running, so the same drive can answer differently after a power cycle or
    // a download.
    std::memcpy(&bytes[32], state.ram_mode ? "RAM " : "ROM ", 4);
    bytes.resize(std::min<std::size_t>(bytes.size(), cdb::allocation6(cmd.cdb.data())));
    return send(state, data, std::move(bytes), corrupt);
}

std::optional<Sense> format_unit_fields(const DriveState&, const std::uint8_t* c)
{
    const std::uint8_t format = cdb::list_format(c);
    // The format matters only when a defect list is sent; without one it is not looked at.
    if (cdb::sends_defect_list(c) && format != defect_format_korva && format != defect_format_bytes_from_index)
        return sense::invalid_field_in_cdb;
    return std::nullopt;
}

Completion format_unit(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    if (!cdb::sends_defect_list(c))
        return state.good();  // the user area is formatted; the lists stay

    // The header first; its length says how much more to take.
    std::vector<std::uint8_t> list(defect_header_bytes);
    // A list shorter than the header after this means the initiator stopped early; no length is
    // read from it then, and take_format_list gets it as it is.
    list.resize(data.from_initiator(list.data(), list.size()));
    if (list.size() == defect_header_bytes) {
        const std::size_t length = cdb::be(&list[2], 2);
        list.resize(defect_header_bytes + length);
        // Cut again to what arrived: if the header announces 16 bytes and 8 come, the list is the
        // header and 8 bytes.
        list.resize(defect_header_bytes + data.from_initiator(list.data() + defect_header_bytes, length));
    }
    const std::size_t moved = list.size();
    // Only bytes after the header are spoilt, so the header's length still matches what was asked
    // for.
    if (corrupt && moved > defect_header_bytes)
        spoil(std::span(list).subspan(defect_header_bytes), corrupt);

    DefectLists lists;
    const std::size_t room = defect_track_room(state.image.reserved_area.geometry().track_bytes());
    // Nothing has been stored yet, so a refused list leaves the old copies as they were.
    if (const auto refused = take_format_list(cdb::list_format(c), list, room, lists))
        return state.check(*refused, moved);
    // The lists onto all three copies of the defect-list track.
    const Geometry& g = state.image.reserved_area.geometry();
    const auto copies = state.image.eeprom.map().of(StoredItem::defect_list);
    const std::optional<std::vector<std::uint8_t>> track = defect_track(lists, g.track_bytes());
    // All three places are checked before the first write; otherwise a map with one bad entry
    // would leave some copies new and some old.
    if (!track || !std::all_of(copies.begin(), copies.end(), [&](TrackAddress t) {
            return state.image.reserved_area.holds(t, g.sectors_per_track);
        }))
        return state.check(sense::internal_target_failure, moved);
    for (TrackAddress t : copies)
        state.write_sectors(t, g.sectors_per_track, *track);
    if (!state.keep())
        return state.check(sense::internal_target_failure, moved);
    return state.good(moved);
}

micros read_defect_data_us(const DriveState& state, const std::uint8_t*)
{
    const int spt = state.image.reserved_area.geometry().sectors_per_track;
    // The time of reading one full track, whichever of the three copies the list comes from.
    return command_time::medium_us(spt, false, spt);
}

Completion read_defect_data(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const StoredDefects stored = read_stored_defects(state.image);
    // Only damage ends the command here. A blank defect-list track goes on with empty lists, so
    // the initiator still gets an answer.
    if (stored.state == DefectTrack::damaged)
        return state.check(sense::defect_list_not_found);
    const std::uint8_t* c = cmd.cdb.data();
    std::vector<std::uint8_t> bytes = defect_data(stored.lists, c[2] & cdb::plist, c[2] & cdb::glist);
    bytes.resize(std::min<std::size_t>(bytes.size(), cdb::allocation10(c)));
    if (corrupt)
        spoil(bytes, corrupt);
    const std::size_t moved = data.to_initiator(bytes.data(), bytes.size());
    // The data goes out before this check, so a request for another format gets both the list and
    // the sense that tells of the substitution.
    if ((c[2] & cdb::list_format_bits) != defect_format_korva)
        return state.check(sense::defect_list_format_substituted, moved);
    return state.good(moved);
}

std::optional<Sense> write_buffer_fields(const DriveState&, const std::uint8_t* c)
{
    const std::uint32_t length = cdb::parameter_list_length(c);
    // The code must come in one piece: offset 0 and a length from 1 to 65536 bytes.
    if (cdb::buffer_offset(c) != 0 || length == 0 || length > code_buffer_bytes)
        return sense::invalid_field_in_cdb;
    const std::uint8_t mode = cdb::buffer_mode(c);
    // Running code at once is accepted for the primary buffer only; saving is accepted for each id
    // that buffer_item knows.
    if (mode == cdb::mode_download && cdb::buffer_id(c) == cdb::buffer_primary)
        return std::nullopt;
    if (mode == cdb::mode_download_save && buffer_item(cdb::buffer_id(c)))
        return std::nullopt;
    return sense::invalid_field_in_cdb;
}

micros write_buffer_us(const DriveState& state, const std::uint8_t* c)
{
    const micros sent_us = command_time::bus_us(cdb::parameter_list_length(c));
    if (cdb::buffer_mode(c) == cdb::mode_download)
        return sent_us + command_time::code_start_us;
    const Geometry& geometry = state.image.reserved_area.geometry();
    const int sectors = state.image.eeprom.map().copy_sectors(*buffer_item(cdb::buffer_id(c)), geometry);
    // Three times the time of one copy, since each of the three is written. The size comes from
    // the map, not from the length sent, because a copy is always written in full.
    return sent_us + 3 * command_time::medium_us(sectors, true, geometry.sectors_per_track);
}

Completion write_buffer(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    std::vector<std::uint8_t> code(cdb::parameter_list_length(c));
    code.resize(data.from_initiator(code.data(), code.size()));
    const std::size_t moved = code.size();
    if (cdb::buffer_mode(c) == cdb::mode_download) {
        if (corrupt)
            spoil(code, corrupt);
        state.start_new_code();
        return state.good(moved);
    }

    // Download and save: the item's three copies, each cut or zero-filled to
    // the copy size; a corrupt store spoils the second.
    const StoredItem item = *buffer_item(cdb::buffer_id(c));
    const ReservedAreaMap map = state.image.eeprom.map();
    ReservedArea& area = state.image.reserved_area;
    const int sectors = map.copy_sectors(item, area.geometry());
    code.resize(std::size_t(sectors) * sector_bytes);
    const auto& copies = map.of(item);
    if (!std::all_of(copies.begin(), copies.end(), [&](TrackAddress t) { return area.holds(t, sectors); }))
        return state.check(sense::internal_target_failure, moved);
    // Only the spoilt copy is made apart: in a forked campaign's cell each
    // byte written to fresh memory costs a page fault.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (!corrupt || i != 1) {
            state.write_sectors(copies[i], sectors, code);
            continue;
        }
        std::vector<std::uint8_t> spoilt = code;
        spoil(spoilt, corrupt);
        state.write_sectors(copies[i], sectors, spoilt);
    }
    if (!state.keep())
        return state.check(sense::internal_target_failure, moved);
    return state.good(moved);
}

}  // namespace bench::standard
