#include "bench/drive/korva_drive.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "bench/drive/defect_list.h"
#include "bench/drive/eeprom.h"
#include "bench/drive/factory.h"
#include "bench/drive/reserved_items.h"
#include "bench/drive/sense.h"

namespace bench {

namespace {

namespace op {
constexpr std::uint8_t test_unit_ready = 0x00;
constexpr std::uint8_t request_sense = 0x03;
constexpr std::uint8_t format_unit = 0x04;
constexpr std::uint8_t inquiry = 0x12;
constexpr std::uint8_t read_defect_data = 0x37;
constexpr std::uint8_t write_buffer = 0x3B;
constexpr std::uint8_t format_reserved_areas = 0xE4;
constexpr std::uint8_t read_reserved_sectors = 0xE8;
constexpr std::uint8_t write_reserved_sectors = 0xEA;
constexpr std::uint8_t security_access = 0xEC;
constexpr std::uint8_t eeprom = 0xED;
}  // namespace op

bool known(std::uint8_t opcode)
{
    switch (opcode) {
    case op::test_unit_ready:
    case op::request_sense:
    case op::format_unit:
    case op::inquiry:
    case op::read_defect_data:
    case op::write_buffer:
    case op::format_reserved_areas:
    case op::read_reserved_sectors:
    case op::write_reserved_sectors:
    case op::security_access:
    case op::eeprom: return true;
    default: return false;
    }
}

// Group 0 commands have 6 bytes; the others this drive knows, 10.
std::size_t cdb_length_of(std::uint8_t opcode) { return opcode < 0x20 ? 6 : 10; }

// FORMAT UNIT byte 1.
constexpr std::uint8_t fmtdata = 0x10;
constexpr std::uint8_t list_format_bits = 0x07;
// READ DEFECT DATA byte 2.
constexpr std::uint8_t plist = 0x10;
constexpr std::uint8_t glist = 0x08;
// WRITE BUFFER.
constexpr std::uint8_t mode_download = 0x04;
constexpr std::uint8_t mode_download_save = 0x05;
constexpr std::uint8_t buffer_primary = 0x10;
constexpr std::uint32_t code_buffer_bytes = 65536;
// READ/WRITE RESERVED SECTORS byte 7: format the addressed track.
constexpr std::uint8_t format_track_flag = 0x80;
// READ/WRITE EEPROM byte 1.
constexpr std::uint8_t eeprom_read = 0x00;
constexpr std::uint8_t eeprom_write = 0x01;

// Command times: a 5,400 rpm spindle, 5 MB/s on the bus, a serial EEPROM
// with a 10 ms write cycle.
constexpr micros refusal_us = 250;
constexpr micros test_unit_ready_us = 300;
constexpr micros sense_or_inquiry_us = 400;
constexpr micros security_access_us = 600;
constexpr micros eeprom_read_us = 2 * us_per_ms;
constexpr micros eeprom_write_us = 12 * us_per_ms;
constexpr micros seek_us = 14 * us_per_ms;
constexpr micros revolution_us = 11111;
constexpr micros code_start_us = 750 * us_per_ms;
constexpr micros format_unit_us = 38 * us_per_s;
constexpr micros format_reserved_areas_us = 46 * us_per_s;
// A fault's bus reset comes halfway through the command, within these bounds.
constexpr micros fault_reset_min_us = 100;
constexpr micros fault_reset_max_us = 2 * us_per_s;

micros bus_us(std::size_t bytes) { return micros(bytes) / 5; }

micros medium_us(int sectors, bool write, int sectors_per_track)
{
    return seek_us + revolution_us / 2 + micros(sectors) * revolution_us / sectors_per_track +
           (write ? revolution_us : 0);
}

std::uint32_t be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

TrackAddress track_of(const ScsiCommand& cmd) { return {cmd.cdb[3], cmd.cdb[4]}; }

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

// The `corrupt` fault: the byte in the middle of the data, inverted.
void spoil(std::span<std::uint8_t> data)
{
    if (!data.empty())
        data[data.size() / 2] ^= 0xFF;
}

}  // namespace

std::unique_ptr<KorvaDrive> KorvaDrive::open(const std::string& image_path, Scheduler& clock, ScsiBus& bus,
                                             std::string& error)
{
    DriveImage image;
    std::error_code ec;
    if (std::filesystem::status(image_path, ec).type() == std::filesystem::file_type::not_found) {
        image = factory_image({});
        if (!save_image(image_path, image, error))
            return nullptr;
    } else if (!load_image(image_path, image, error))
        return nullptr;

    std::vector<Fault> armed;
    for (const std::string& text : image.faults) {
        Fault f;
        std::string why;
        if (!parse_fault(text, f, why)) {
            error = image_path + ": " + why;
            return nullptr;
        }
        armed.push_back(f);
    }
    std::unique_ptr<KorvaDrive> drive(new KorvaDrive(image_path, std::move(image), clock, bus));
    for (const Fault& f : armed)
        drive->arm_fault(f);
    drive->power_on();
    return drive;
}

KorvaDrive::KorvaDrive(std::string path, DriveImage image, Scheduler& clock, ScsiBus& bus)
    : path_(std::move(path)), image_(std::move(image)), clock_(clock), bus_(bus)
{
}

KorvaDrive::~KorvaDrive() { lose_command(); }

// ---- power and the bus -------------------------------------------------------

void KorvaDrive::power_on()
{
    if (powered_)
        return;
    powered_ = true;
    ram_mode_ = powers_up_in_ram(image_);
    // The ROM code leaves the spindle stopped in customer mode; stored code
    // spins it up whatever the byte says.
    spinning_ = ram_mode_ || image_.eeprom.read(eeprom_address::spin_up) != std::uint8_t(SpinUp::customer);
    access_level_.reset();
    unit_attention_ = sense::power_on_or_reset;
    sense_ = sense::no_sense;
}

void KorvaDrive::power_off()
{
    lose_command();
    powered_ = false;
    ram_mode_ = false;
    spinning_ = false;
    access_level_.reset();
    unit_attention_.reset();
    sense_ = sense::no_sense;
}

void KorvaDrive::power_cycle()
{
    power_off();
    power_on();
}

void KorvaDrive::bus_reset()
{
    if (!powered_)
        return;
    lose_command();
    access_level_.reset();
    unit_attention_ = sense::power_on_or_reset;
    sense_ = sense::no_sense;
}

void KorvaDrive::lose_command()
{
    in_flight_.reset();
    if (reset_event_) {
        clock_.cancel(*reset_event_);
        reset_event_.reset();
    }
}

void KorvaDrive::start_new_code()
{
    ram_mode_ = true;
    access_level_.reset();
    unit_attention_ = sense::microcode_changed;
}

KorvaDrive::Status KorvaDrive::status() const
{
    Status s;
    s.powered = powered_;
    s.ram_mode = ram_mode_;
    s.spinning = spinning_;
    if (in_flight_) {
        s.opcode_in_flight = in_flight_->cmd.opcode();
        s.started_us = in_flight_->started_us;
    }
    return s;
}

// ---- the target's side of a command ------------------------------------------

bool KorvaDrive::selectable() { return powered_ && !faults_.refuse_selection(); }

std::optional<micros> KorvaDrive::begin(const ScsiCommand& cmd)
{
    if (!powered_)
        return std::nullopt;
    lose_command();
    InFlight f{cmd, clock_.now_us(), plan(cmd)};
    if (const Fault* hit = faults_.hit(cmd)) {
        switch (hit->action) {
        case FaultAction::timeout: f.completes = false; break;
        case FaultAction::bus_reset:
            f.completes = false;
            reset_event_ =
                clock_.after(std::clamp(f.plan.duration_us / 2, fault_reset_min_us, fault_reset_max_us), [this] {
                    reset_event_.reset();
                    bus_.reset(false);
                });
            break;
        case FaultAction::check:
            // The drive never looks at the command: a unit attention stays.
            f.plan.refusal = hit->sense;
            f.plan.takes_attention = false;
            break;
        case FaultAction::corrupt: f.corrupt = true; break;
        case FaultAction::no_select: break;
        }
    }
    const bool completes = f.completes;
    const micros duration = f.plan.duration_us;
    in_flight_ = std::move(f);
    if (!completes)
        return std::nullopt;
    return duration;
}

std::optional<Completion> KorvaDrive::finish(const ScsiCommand& cmd, DataPhase& data)
{
    if (!in_flight_ || !in_flight_->completes || in_flight_->cmd.cdb != cmd.cdb)
        return std::nullopt;
    const InFlight f = std::move(*in_flight_);
    in_flight_.reset();
    if (f.plan.refusal) {
        if (f.plan.takes_attention)
            unit_attention_.reset();
        return check(*f.plan.refusal);
    }
    return run(cmd, data, f.corrupt);
}

std::vector<std::uint8_t> KorvaDrive::request_sense(std::size_t allocation)
{
    std::vector<std::uint8_t> bytes = fixed_sense(sense_, allocation);
    sense_ = sense::no_sense;
    return bytes;
}

KorvaDrive::Plan KorvaDrive::plan(const ScsiCommand& cmd) const
{
    Plan p;
    const std::uint8_t opcode = cmd.opcode();
    const bool reports_lun = opcode == op::inquiry || opcode == op::request_sense;
    if (cmd.lun != 0 && !reports_lun)
        p.refusal = sense::lun_not_supported;
    else if (unit_attention_ && !reports_lun) {
        p.refusal = unit_attention_;
        p.takes_attention = true;
    } else
        p.refusal = refusal(cmd);
    p.duration_us = p.refusal ? refusal_us : duration_us(cmd);
    return p;
}

std::optional<Sense> KorvaDrive::refusal(const ScsiCommand& cmd) const
{
    const std::uint8_t opcode = cmd.opcode();
    if (!known(opcode))
        return sense::invalid_command_operation_code;
    if (cmd.cdb_length < cdb_length_of(opcode))
        return sense::invalid_field_in_cdb;
    const std::uint8_t* c = cmd.cdb.data();
    const ReservedArea& area = image_.reserved_area;
    const bool level_ram = access_level_ == access_level_ram;

    switch (opcode) {
    case op::test_unit_ready:
        if (!ram_mode_)
            return sense::not_ready_rom_code;
        break;
    case op::format_unit: {
        if (!ram_mode_)
            return sense::not_ready_rom_code;
        const std::uint8_t format = c[1] & list_format_bits;
        const bool list = (c[1] & fmtdata) || format == defect_format_korva || format == defect_format_bytes_from_index;
        if (list && format != defect_format_korva && format != defect_format_bytes_from_index)
            return sense::invalid_field_in_cdb;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    }
    case op::read_defect_data:
        if (!ram_mode_)
            return sense::not_ready_rom_code;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    case op::write_buffer: {
        const std::uint8_t mode = c[1] & 0x07;
        const std::uint32_t length = be(c + 6, 3);
        if (be(c + 3, 3) != 0 || length == 0 || length > code_buffer_bytes)
            return sense::invalid_field_in_cdb;
        if (mode == mode_download)
            return c[2] == buffer_primary ? std::nullopt : std::optional(sense::invalid_field_in_cdb);
        if (mode != mode_download_save || !buffer_item(c[2]))
            return sense::invalid_field_in_cdb;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    }
    case op::format_reserved_areas:
        if (!level_ram)
            return sense::invalid_command_operation_code;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    case op::read_reserved_sectors:
        if (c[7] & format_track_flag)
            return sense::invalid_field_in_cdb;
        if (!area.holds(track_of(cmd), c[8]))
            return sense::address_out_of_range;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    case op::write_reserved_sectors: {
        if (!level_ram)
            return sense::invalid_command_operation_code;
        const bool format = c[7] & format_track_flag;
        if (format && c[8] != 0)
            return sense::invalid_field_in_cdb;
        if (!area.holds(track_of(cmd), format ? area.geometry().sectors_per_track : c[8]))
            return sense::address_out_of_range;
        if (!spinning_)
            return sense::not_ready_not_spinning;
        break;
    }
    case op::security_access:
        if (!std::equal(image_.access_key.begin(), image_.access_key.end(), c + 4))
            return sense::invalid_command_operation_code;
        if (c[2] != access_level_ram && c[2] != access_level_rom)
            return sense::invalid_field_in_cdb;
        break;
    case op::eeprom:
        if (c[1] == eeprom_write && !access_level_)
            return sense::invalid_command_operation_code;
        if (c[1] != eeprom_read && c[1] != eeprom_write)
            return sense::invalid_field_in_cdb;
        if (!Eeprom::holds(be(c + 2, 2)))
            return sense::address_out_of_range;
        break;
    default: break;
    }
    return std::nullopt;
}

micros KorvaDrive::duration_us(const ScsiCommand& cmd) const
{
    const std::uint8_t* c = cmd.cdb.data();
    const int spt = image_.reserved_area.geometry().sectors_per_track;
    switch (cmd.opcode()) {
    case op::test_unit_ready: return test_unit_ready_us;
    case op::request_sense:
    case op::inquiry: return sense_or_inquiry_us;
    case op::format_unit: return format_unit_us;
    case op::read_defect_data: return medium_us(spt, false, spt);
    case op::write_buffer: {
        const std::uint32_t length = be(c + 6, 3);
        if ((c[1] & 0x07) == mode_download)
            return bus_us(length) + code_start_us;
        const int sectors = image_.eeprom.map().copy_sectors(*buffer_item(c[2]), image_.reserved_area.geometry());
        return bus_us(length) + 3 * medium_us(sectors, true, spt);
    }
    case op::format_reserved_areas: return format_reserved_areas_us;
    case op::read_reserved_sectors: return medium_us(c[8], false, spt) + bus_us(std::size_t(c[8]) * sector_bytes);
    case op::write_reserved_sectors:
        if (c[7] & format_track_flag)
            return seek_us + 2 * revolution_us;
        return medium_us(c[8], true, spt) + bus_us(std::size_t(c[8]) * sector_bytes);
    case op::security_access: return security_access_us;
    case op::eeprom: return c[1] == eeprom_write ? eeprom_write_us : eeprom_read_us;
    default: return refusal_us;
    }
}

Completion KorvaDrive::run(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    switch (cmd.opcode()) {
    case op::test_unit_ready: return test_unit_ready();
    case op::request_sense: return request_sense_command(cmd, data, corrupt);
    case op::inquiry: return inquiry(cmd, data, corrupt);
    case op::format_unit: return format_unit(cmd, data, corrupt);
    case op::read_defect_data: return read_defect_data(cmd, data, corrupt);
    case op::write_buffer: return write_buffer(cmd, data, corrupt);
    case op::format_reserved_areas: return format_reserved_areas();
    case op::read_reserved_sectors: return read_reserved_sectors(cmd, data, corrupt);
    case op::write_reserved_sectors: return write_reserved_sectors(cmd, data, corrupt);
    case op::security_access: return security_access(cmd);
    case op::eeprom: return eeprom_access(cmd, data, corrupt);
    default: return check(sense::invalid_command_operation_code);
    }
}

Completion KorvaDrive::good(std::size_t bytes_moved)
{
    sense_ = sense::no_sense;
    return {ScsiStatus::good, bytes_moved};
}

Completion KorvaDrive::check(const Sense& s, std::size_t bytes_moved)
{
    sense_ = s;
    return {ScsiStatus::check_condition, bytes_moved};
}

bool KorvaDrive::keep(DriveImage&& before)
{
    std::string error;
    if (save_image(path_, image_, error))
        return true;
    image_ = std::move(before);
    return false;
}

// ---- the commands ------------------------------------------------------------

Completion KorvaDrive::test_unit_ready() { return good(); }

Completion KorvaDrive::request_sense_command(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const std::size_t allocation = cmd.cdb[4];
    std::vector<std::uint8_t> bytes;
    if (cmd.lun != 0)
        bytes = fixed_sense(sense::lun_not_supported, allocation);
    else if (unit_attention_) {
        bytes = fixed_sense(*unit_attention_, allocation);
        unit_attention_.reset();
    } else
        bytes = fixed_sense(sense_, allocation);
    if (corrupt)
        spoil(bytes);
    return good(data.to_initiator(bytes.data(), bytes.size()));
}

Completion KorvaDrive::inquiry(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    std::vector<std::uint8_t> bytes(36, 0);
    bytes[0] = cmd.lun ? 0x7F : 0x00;  // a direct-access device; none at other LUNs
    bytes[2] = 0x02;                   // SCSI-2
    bytes[3] = 0x02;                   // response data format
    bytes[4] = std::uint8_t(bytes.size() - 5);
    std::memcpy(&bytes[8], "KORVA   ", 8);
    std::memcpy(&bytes[16], "KV8053          ", 16);
    std::memcpy(&bytes[32], ram_mode_ ? "RAM " : "ROM ", 4);
    bytes.resize(std::min<std::size_t>(bytes.size(), cmd.cdb[4]));
    if (corrupt)
        spoil(bytes);
    return good(data.to_initiator(bytes.data(), bytes.size()));
}

Completion KorvaDrive::format_unit(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const std::uint8_t format = cmd.cdb[1] & list_format_bits;
    if (!(cmd.cdb[1] & fmtdata) && format != defect_format_korva && format != defect_format_bytes_from_index)
        return good();  // the user area is formatted; the lists stay

    // The header first; its length says how much more to take.
    std::vector<std::uint8_t> list(defect_header_bytes);
    list.resize(data.from_initiator(list.data(), list.size()));
    if (list.size() == defect_header_bytes) {
        const std::size_t length = be(&list[2], 2);
        list.resize(defect_header_bytes + length);
        list.resize(defect_header_bytes + data.from_initiator(list.data() + defect_header_bytes, length));
    }
    const std::size_t moved = list.size();
    if (corrupt && moved > defect_header_bytes)
        spoil(std::span(list).subspan(defect_header_bytes));

    DefectLists lists;
    const std::size_t room = defect_track_room(image_.reserved_area.geometry().track_bytes());
    if (const auto refused = take_format_list(format, list, room, lists))
        return check(*refused, moved);
    DriveImage before = image_;
    if (!store_defects(image_, lists) || !keep(std::move(before)))
        return check(sense::internal_target_failure, moved);
    return good(moved);
}

Completion KorvaDrive::read_defect_data(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const StoredDefects stored = read_stored_defects(image_);
    if (stored.state == DefectTrack::damaged)
        return check(sense::defect_list_not_found);
    const std::uint8_t* c = cmd.cdb.data();
    std::vector<std::uint8_t> bytes = defect_data(stored.lists, c[2] & plist, c[2] & glist);
    bytes.resize(std::min<std::size_t>(bytes.size(), be(c + 7, 2)));
    if (corrupt)
        spoil(bytes);
    const std::size_t moved = data.to_initiator(bytes.data(), bytes.size());
    if ((c[2] & list_format_bits) != defect_format_korva)
        return check(sense::defect_list_format_substituted, moved);
    return good(moved);
}

Completion KorvaDrive::write_buffer(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    std::vector<std::uint8_t> code(be(c + 6, 3));
    code.resize(data.from_initiator(code.data(), code.size()));
    const std::size_t moved = code.size();
    if ((c[1] & 0x07) == mode_download) {
        if (corrupt)
            spoil(code);
        start_new_code();
        return good(moved);
    }

    // Download and save: the item's three copies, each cut or zero-filled to
    // the copy size; a corrupt store spoils the second.
    const StoredItem item = *buffer_item(c[2]);
    const ReservedAreaMap map = image_.eeprom.map();
    ReservedArea& area = image_.reserved_area;
    const int sectors = map.copy_sectors(item, area.geometry());
    code.resize(std::size_t(sectors) * sector_bytes);
    const auto& copies = map.of(item);
    if (!std::all_of(copies.begin(), copies.end(), [&](TrackAddress t) { return area.holds(t, sectors); }))
        return check(sense::internal_target_failure, moved);
    DriveImage before = image_;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        std::vector<std::uint8_t> copy = code;
        if (corrupt && i == 1)
            spoil(copy);
        area.write(copies[i], sectors, copy);
    }
    if (!keep(std::move(before)))
        return check(sense::internal_target_failure, moved);
    return good(moved);
}

Completion KorvaDrive::format_reserved_areas()
{
    DriveImage before = image_;
    image_.reserved_area.format_all();
    if (!keep(std::move(before)))
        return check(sense::internal_target_failure);
    return good();
}

Completion KorvaDrive::read_reserved_sectors(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    std::vector<std::uint8_t> bytes = image_.reserved_area.read(track_of(cmd), cmd.cdb[8]);
    if (corrupt)
        spoil(bytes);
    return good(data.to_initiator(bytes.data(), bytes.size()));
}

Completion KorvaDrive::write_reserved_sectors(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const TrackAddress track = track_of(cmd);
    DriveImage before = image_;
    if (cmd.cdb[7] & format_track_flag) {
        image_.reserved_area.format_track(track);
        if (!keep(std::move(before)))
            return check(sense::internal_target_failure);
        return good();
    }
    const int sectors = cmd.cdb[8];
    std::vector<std::uint8_t> bytes(std::size_t(sectors) * sector_bytes);
    bytes.resize(data.from_initiator(bytes.data(), bytes.size()));
    const std::size_t moved = bytes.size();
    if (corrupt)
        spoil(bytes);
    image_.reserved_area.write(track, sectors, bytes);
    if (!keep(std::move(before)))
        return check(sense::internal_target_failure, moved);
    return good(moved);
}

Completion KorvaDrive::security_access(const ScsiCommand& cmd)
{
    access_level_ = cmd.cdb[2];
    return good();
}

Completion KorvaDrive::eeprom_access(const ScsiCommand& cmd, DataPhase& data, bool corrupt)
{
    const std::uint8_t* c = cmd.cdb.data();
    const auto address = std::uint16_t(be(c + 2, 2));
    if (c[1] == eeprom_read) {
        std::uint8_t value = image_.eeprom.read(address);
        if (corrupt)
            value ^= 0xFF;
        return good(data.to_initiator(&value, 1));
    }
    DriveImage before = image_;
    image_.eeprom.write(address, corrupt ? std::uint8_t(c[4] ^ 0xFF) : c[4]);
    if (!keep(std::move(before)))
        return check(sense::internal_target_failure);
    return good();
}

}  // namespace bench
