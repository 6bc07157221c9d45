#include "bench/drive/korva_drive.h"

#include <algorithm>

#include "bench/drive/command_times.h"
#include "bench/drive/eeprom.h"
#include "bench/drive/factory.h"
#include "bench/drive/reserved_items.h"
#include "bench/scsi/sense_codes.h"
#include "bench/scsi/sense_format.h"

namespace bench {

namespace {

// A fault's bus reset or power loss comes halfway through the command,
// within these bounds; the power comes back after a blackout this long.
constexpr micros fault_reset_min_us = 100;
constexpr micros fault_reset_max_us = 2 * us_per_s;
constexpr micros power_loss_off_us = 2 * us_per_s;

}  // namespace

std::unique_ptr<KorvaDrive> KorvaDrive::open(const std::string& image_path, Scheduler& clock, ScsiBus& bus,
                                             std::string& error, ImageAccess access, JournalDamage damage)
{
    std::unique_ptr<ImageStore> store = ImageStore::hold(image_path, access, error);
    if (!store)
        return nullptr;
    store->on_damage(damage);
    DriveImage image;
    const bool fresh = !store->exists();
    if (fresh) {
        image = factory_image({});
        if (!store->save(image, error))
            return nullptr;
    } else if (!store->load(image, true, error))
        return nullptr;
    std::unique_ptr<KorvaDrive> drive = in_memory(image_path, std::move(image), clock, bus, error);
    if (drive) {
        drive->store_ = std::move(store);
        drive->state_.store = drive->store_.get();
        drive->made_fresh_ = fresh;
        drive->image_notice_ = drive->store_->notice();
        drive->journal_notice_ = drive->store_->journal_notice();
    }
    return drive;
}

std::unique_ptr<KorvaDrive> KorvaDrive::in_memory(const std::string& label, DriveImage image, Scheduler& clock,
                                                  ScsiBus& bus, std::string& error)
{
    std::vector<Fault> armed;
    for (const std::string& text : image.faults) {
        Fault f;
        std::string why;
        if (!parse_fault(text, f, why)) {
            error = label + ": " + why;
            return nullptr;
        }
        armed.push_back(f);
    }
    std::unique_ptr<KorvaDrive> drive(new KorvaDrive(label, nullptr, std::move(image), clock, bus));
    for (const Fault& f : armed)
        drive->arm_fault(f);
    drive->switch_on();
    return drive;
}

KorvaDrive::KorvaDrive(std::string path, std::unique_ptr<ImageStore> store, DriveImage image, Scheduler& clock,
                       ScsiBus& bus)
    : path_(std::move(path)), store_(std::move(store)), clock_(clock), bus_(bus)
{
    state_.image = std::move(image);
    state_.store = store_.get();
}

KorvaDrive::~KorvaDrive()
{
    // The event in reset_event_ captures this drive, so it is cancelled before the members go.
    lose_command();
    std::string ignored;
    close(ignored);
}

bool KorvaDrive::close(std::string& error)
{
    if (!store_)
        return true;
    const bool saved = store_->fold(state_.image, error);
    // Said as trouble() says it: where the changes the image lacks are kept.
    if (!saved)
        state_.host_trouble = store_->trouble();
    state_.store = nullptr;
    store_.reset();
    return saved;
}

std::string KorvaDrive::host_trouble() const
{
    if (!state_.host_trouble.empty() || !store_)
        return state_.host_trouble;
    return store_->trouble();
}

// ---- power and the bus -------------------------------------------------------

void KorvaDrive::power_on()
{
    if (state_.powered)
        return;
    switch_on();
    bus_.trace_event(this, "power on");
}

void KorvaDrive::power_off()
{
    if (!state_.powered)
        return;
    // Read before switch_off, which drops the command and would make the drive look idle.
    const bool busy = in_flight_.has_value();
    switch_off();
    bus_.trace_event(this, "power off");
    if (busy)
        bus_.bus_free(this);
}

void KorvaDrive::power_cycle()
{
    const bool busy = in_flight_.has_value();
    // Switching off first matters: switch_on returns early while the drive is powered.
    switch_off();
    switch_on();
    bus_.trace_event(this, "power cycle");
    // The drive let go of the bus as the power went; the command is over.
    if (busy)
        bus_.bus_free(this);
}

void KorvaDrive::switch_on()
{
    if (state_.powered)
        return;
    state_.powered = true;
    state_.ram_mode = powers_up_in_ram(state_.image);
    // The ROM code leaves the spindle stopped in customer mode; stored code
    // spins it up whatever the byte says.
    state_.spinning =
        state_.ram_mode || state_.image.eeprom.read(eeprom_address::spin_up) != std::uint8_t(SpinUp::customer);
    state_.access_level.reset();
    // Held until a command that is subject to it is refused with it; see plan and finish.
    state_.unit_attention = sense::power_on_or_reset;
    state_.sense = sense::no_sense;
    powered_on_us_ = clock_.now_us();
    ++power_ups_;
}

void KorvaDrive::switch_off()
{
    lose_command();
    state_.powered = false;
    state_.ram_mode = false;
    state_.spinning = false;
    state_.access_level.reset();
    state_.unit_attention.reset();
    state_.sense = sense::no_sense;
}

// Unlike a power cycle, a reset leaves the spindle and the RAM mode as they were. Only the
// command, the access level and the sense are lost, and a unit attention is raised.
void KorvaDrive::bus_reset()
{
    if (!state_.powered)
        return;
    lose_command();
    state_.access_level.reset();
    state_.unit_attention = sense::power_on_or_reset;
    state_.sense = sense::no_sense;
}

// Forgets the command and any reset or power loss scheduled for it, so that a fault cannot strike
// after its command is gone.
void KorvaDrive::lose_command()
{
    in_flight_.reset();
    if (reset_event_) {
        clock_.cancel(*reset_event_);
        reset_event_.reset();
    }
}

KorvaDrive::Status KorvaDrive::status() const
{
    Status s;
    s.powered = state_.powered;
    s.ram_mode = state_.ram_mode;
    s.spinning = state_.spinning;
    if (in_flight_) {
        s.opcode_in_flight = in_flight_->cmd.opcode();
        s.started_us = in_flight_->started_us;
    }
    s.powered_on_us = powered_on_us_;
    s.power_ups = power_ups_;
    return s;
}

// ---- the target's side of a command ------------------------------------------

bool KorvaDrive::selectable() { return state_.powered && !faults_.refuse_selection(); }

std::optional<micros> KorvaDrive::begin(const ScsiCommand& cmd)
{
    if (!state_.powered)
        return std::nullopt;
    lose_command();
    InFlight f{cmd, clock_.now_us(), plan(cmd)};
    unsigned hit_index = 0;
    if (const Fault* hit = faults_.hit(cmd, &hit_index)) {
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
        case FaultAction::corrupt: f.corrupt.on = true; break;
        case FaultAction::corrupt_each: f.corrupt = {true, true, hit_index}; break;
        case FaultAction::corrupt_other: f.corrupt = {true, true, 1}; break;
        case FaultAction::no_select: break;
        case FaultAction::power_loss:
            f.completes = false;
            reset_event_ =
                clock_.after(std::clamp(f.plan.duration_us / 2, fault_reset_min_us, fault_reset_max_us), [this] {
                    reset_event_.reset();
                    power_off();
                    clock_.after(power_loss_off_us, [this] { power_on(); });
                });
            break;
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
            state_.unit_attention.reset();
        return state_.check(*f.plan.refusal);
    }
    const CommandEncoding& e = f.plan.command->encoding();
    state_.begin(e.opcode, std::uint8_t(cmd.cdb[1] & e.byte1_mask));
    return f.plan.command->run(state_, cmd, data, f.corrupt);
}

// Reading the sense clears it, so a second request in a row reports no sense.
std::vector<std::uint8_t> KorvaDrive::request_sense(std::size_t allocation)
{
    std::vector<std::uint8_t> bytes = fixed_sense(state_.sense, allocation);
    state_.sense = sense::no_sense;
    return bytes;
}

KorvaDrive::Plan KorvaDrive::plan(const ScsiCommand& cmd) const
{
    Plan p;
    p.command = find_command(cmd.cdb);
    // An unknown opcode counts as not any_lun. It is therefore answered with the LUN error or the
    // pending attention first, and as an invalid opcode only when neither applies.
    const bool any_lun = p.command && p.command->any_lun;
    if (cmd.lun != 0 && !any_lun)
        p.refusal = sense::lun_not_supported;
    else if (state_.unit_attention && !any_lun) {
        p.refusal = state_.unit_attention;
        p.takes_attention = true;
    } else
        p.refusal = refusal(p.command, cmd);
    // The refusal is tested first, which also keeps a null command from being asked for its
    // duration.
    p.duration_us = p.refusal ? command_time::refusal_us : p.command->duration_us(state_, cmd.cdb.data());
    return p;
}

std::optional<Sense> KorvaDrive::refusal(const DriveCommand* command, const ScsiCommand& cmd) const
{
    if (!command)
        return sense::invalid_command_operation_code;
    if (cmd.cdb_length < command->encoding().cdb_length)
        return sense::invalid_field_in_cdb;
    if (command->needs_ram_code && !state_.ram_mode)
        return sense::not_ready_rom_code;
    const bool granted = command->grant == Grant::none || (command->grant == Grant::any && state_.access_level) ||
                         state_.access_level == access_level_ram;
    if (!granted)
        return sense::invalid_command_operation_code;
    if (command->fields)
        if (const std::optional<Sense> refused = command->fields(state_, cmd.cdb.data()))
            return refused;
    if (command->needs_spindle && !state_.spinning)
        return sense::not_ready_not_spinning;
    return std::nullopt;
}

}  // namespace bench
