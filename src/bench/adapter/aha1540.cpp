#include "bench/adapter/aha1540.h"

#include "bench/adapter/ccb_data_phase.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

namespace {

// How a dropped command ends in the trace: the host gave up on it (it reset
// the adapter or the bus, as the utility does after its time-out), or a
// target's bus reset or an abort mailbox ended it.
constexpr const char* gave_up = "timed out";
constexpr const char* aborted = "aborted";

// Status register.
constexpr std::uint8_t status_self_test = 0x80;
constexpr std::uint8_t status_init = 0x20;
constexpr std::uint8_t status_idle = 0x10;
constexpr std::uint8_t status_data_in = 0x04;
constexpr std::uint8_t status_invalid = 0x01;

// Control register.
constexpr std::uint8_t control_hard_reset = 0x80;
constexpr std::uint8_t control_soft_reset = 0x40;
constexpr std::uint8_t control_interrupt_reset = 0x20;
constexpr std::uint8_t control_bus_reset = 0x10;

// Interrupt flags.
constexpr std::uint8_t flag_any = 0x80;
constexpr std::uint8_t flag_scsi_reset = 0x08;
constexpr std::uint8_t flag_command_complete = 0x04;
constexpr std::uint8_t flag_mailbox_in = 0x01;

// Adapter commands.
constexpr std::uint8_t cmd_mailbox_init = 0x01;
constexpr std::uint8_t cmd_start = 0x02;
constexpr std::uint8_t cmd_inquiry = 0x04;
constexpr std::uint8_t cmd_configuration = 0x0B;
constexpr std::uint8_t cmd_echo = 0x1F;

// Outgoing mailbox actions and incoming mailbox codes.
constexpr std::uint8_t mbo_start = 0x01;
constexpr std::uint8_t mbo_abort = 0x02;
constexpr std::uint8_t mbi_done = 0x01;
constexpr std::uint8_t mbi_aborted = 0x02;
constexpr std::uint8_t mbi_abort_not_found = 0x03;
constexpr std::uint8_t mbi_error = 0x04;

// CCB layout.
constexpr std::uint32_t ccb_operation = 0;
constexpr std::uint32_t ccb_target_lun = 1;
constexpr std::uint32_t ccb_cdb_length = 2;
constexpr std::uint32_t ccb_sense_allocation = 3;
constexpr std::uint32_t ccb_data_length = 4;
constexpr std::uint32_t ccb_data_pointer = 7;
constexpr std::uint32_t ccb_host_status = 14;
constexpr std::uint32_t ccb_target_status = 15;
constexpr std::uint32_t ccb_cdb = 18;
constexpr std::uint8_t ccb_initiator = 0x00;
constexpr std::uint8_t ccb_initiator_residual = 0x03;

// Sense allocation byte: 00h means 14 bytes, 01h no automatic sense.
constexpr std::uint8_t sense_default = 0x00;
constexpr std::uint8_t sense_none = 0x01;
constexpr std::size_t sense_default_bytes = 14;

// Inquiry reply: a 1540B-class board, standard model, firmware "07".
constexpr std::uint8_t board_id = 0x41;
constexpr std::uint8_t special_options = 0x30;
constexpr std::uint8_t revision[2] = {'0', '7'};

std::string outcome_text(HostStatus host_status, std::uint8_t target_status, bool underrun)
{
    if (host_status == HostStatus::selection_timeout)
        return "selection timeout";
    if (host_status == HostStatus::unexpected_bus_free)
        return "unexpected bus free";
    std::string text;
    switch (ScsiStatus(target_status)) {
    case ScsiStatus::good: text = "good"; break;
    case ScsiStatus::check_condition: text = "check condition"; break;
    case ScsiStatus::busy: text = "busy"; break;
    default: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "status %02Xh", target_status);
        text = buf;
    }
    }
    if (host_status == HostStatus::data_overrun_underrun)
        text += underrun ? ", data underrun" : ", data overrun";
    return text;
}

}  // namespace

Aha1540::Aha1540(const AdapterJumpers& jumpers, IoBus& io, PhysicalMemory& memory, Scheduler& clock,
                 InterruptControllers& pic, ScsiBus& scsi)
    : jumpers_(jumpers), io_(io), memory_(memory), clock_(clock), pic_(pic), scsi_(scsi)
{
    io_.map(jumpers_.base, 4, this);
    scsi_.on_target_reset([this] { target_reset(); });
    scsi_.on_bus_free([this](int target) { target_left_bus(target); });
}

Aha1540::~Aha1540()
{
    io_.unmap(this);
    scsi_.on_target_reset(nullptr);
    scsi_.on_bus_free(nullptr);
    clock_.cancel(self_test_event_);
    clock_.cancel(retry_event_);
    for (auto& queue : queues_)
        for (const Task& task : queue)
            clock_.cancel(task.event);
    flags_ = 0;
    update_irq();
}

std::uint8_t Aha1540::io_read(std::uint16_t port)
{
    switch (std::uint16_t(port - jumpers_.base)) {
    case 0: {
        if (phase_ == Phase::self_test)
            return status_self_test;
        std::uint8_t status = 0;
        if (mailbox_count_ == 0)
            status |= status_init;
        if (phase_ == Phase::idle)
            status |= status_idle;
        if (!reply_.empty())
            status |= status_data_in;
        if (invalid_)
            status |= status_invalid;
        return status;
    }
    case 1:
        if (!reply_.empty()) {
            last_reply_ = reply_.front();
            reply_.pop_front();
            if (reply_.empty())
                finish_command();
        }
        return last_reply_;
    case 2: return std::uint8_t((flags_ ? flag_any : 0) | flags_);
    default: return 0xFF;
    }
}

void Aha1540::io_write(std::uint16_t port, std::uint8_t value)
{
    switch (std::uint16_t(port - jumpers_.base)) {
    case 0:
        // A hard reset drives RST itself: with the bus-reset bit as well the
        // bus is reset once.
        if (value & control_hard_reset)
            hard_reset();
        else {
            if (value & control_bus_reset)
                scsi_bus_reset();
            if (value & control_soft_reset)
                soft_reset();
        }
        if (value & control_interrupt_reset)
            interrupt_reset();
        break;
    case 1: command_byte(value); break;
    default: break;
    }
}

std::optional<Aha1540::InFlight> Aha1540::in_flight() const
{
    std::optional<InFlight> oldest;
    for (int id = 0; id < 8; ++id) {
        const auto& queue = queues_[std::size_t(id)];
        if (queue.empty() || !queue.front().started)
            continue;
        const Task& task = queue.front();
        if (!oldest || task.started_us < oldest->started_us)
            oldest = InFlight{id, task.command, task.started_us};
    }
    return oldest;
}

// ---- Control register ---------------------------------------------------------

void Aha1540::soft_reset()
{
    drop_ccbs(gave_up);
    clock_.cancel(self_test_event_);
    phase_ = Phase::idle;
    invalid_ = false;
    opcode_ = 0;
    parameters_.clear();
    parameters_wanted_ = 0;
    reply_.clear();
    mailbox_count_ = 0;
    mailbox_base_ = 0;
    next_out_ = 0;
    next_in_ = 0;
    flags_ = 0;
    held_mailbox_flag_ = false;
    update_irq();
}

void Aha1540::hard_reset()
{
    // Back to the power-on state, and SCSI RST asserted on the bus; the host
    // caused it, so no SCSI-reset flag.
    soft_reset();
    scsi_.reset(true);
    phase_ = Phase::self_test;
    self_test_event_ = clock_.after(self_test_us, [this] { phase_ = Phase::idle; });
}

void Aha1540::scsi_bus_reset()
{
    // The host asked for it, so no SCSI-reset flag.
    drop_ccbs(gave_up);
    scsi_.reset(true);
}

void Aha1540::interrupt_reset()
{
    flags_ = 0;
    invalid_ = false;
    update_irq();
    if (held_mailbox_flag_) {
        held_mailbox_flag_ = false;
        raise(flag_mailbox_in);
    }
}

void Aha1540::target_reset()
{
    drop_ccbs(aborted);
    flags_ = flag_scsi_reset;
    held_mailbox_flag_ = false;
    update_irq();
}

// ---- Adapter commands ---------------------------------------------------------

void Aha1540::command_byte(std::uint8_t value)
{
    switch (phase_) {
    case Phase::self_test: return;
    case Phase::idle:
    case Phase::reply: begin_command(value); return;
    case Phase::parameters: break;
    }
    parameters_.push_back(value);
    if (opcode_ == cmd_mailbox_init && parameters_.size() == 1 && value == 0) {
        invalid_command();  // a mailbox count of 0
        return;
    }
    if (parameters_.size() < parameters_wanted_)
        return;
    switch (opcode_) {
    case cmd_mailbox_init:
        mailbox_count_ = parameters_[0];
        mailbox_base_ = std::uint32_t(parameters_[1]) << 16 | std::uint32_t(parameters_[2]) << 8 | parameters_[3];
        next_out_ = 0;
        next_in_ = 0;
        finish_command();
        break;
    case cmd_echo: reply({parameters_[0]}); break;
    default: finish_command(); break;
    }
}

void Aha1540::begin_command(std::uint8_t opcode)
{
    opcode_ = opcode;
    invalid_ = false;
    reply_.clear();
    parameters_.clear();
    parameters_wanted_ = 0;
    phase_ = Phase::idle;
    switch (opcode) {
    case cmd_mailbox_init:
        parameters_wanted_ = 4;
        phase_ = Phase::parameters;
        break;
    case cmd_start:
        if (mailbox_count_ == 0)
            invalid_command();
        else
            start_scan();  // no completion flag for a start
        break;
    case cmd_inquiry: reply({board_id, special_options, revision[0], revision[1]}); break;
    case cmd_configuration: {
        const int dma = jumpers_.dma;
        const int irq = jumpers_.irq;
        reply({std::uint8_t(dma >= 0 && dma <= 7 ? 1u << dma : 0u),
               std::uint8_t(irq >= 9 && irq <= 15 ? 1u << (irq - 9) : 0u), std::uint8_t(jumpers_.scsi_id)});
        break;
    }
    case cmd_echo:
        parameters_wanted_ = 1;
        phase_ = Phase::parameters;
        break;
    default: invalid_command(); break;
    }
}

void Aha1540::finish_command()
{
    phase_ = Phase::idle;
    parameters_.clear();
    parameters_wanted_ = 0;
    raise(flag_command_complete);
}

void Aha1540::invalid_command()
{
    reply_.clear();
    invalid_ = true;
    finish_command();
}

void Aha1540::reply(std::vector<std::uint8_t> bytes)
{
    reply_.assign(bytes.begin(), bytes.end());
    phase_ = Phase::reply;
}

// ---- Mailboxes and CCBs ---------------------------------------------------------

void Aha1540::start_scan()
{
    // Round robin from where the last scan stopped, once round, taking every
    // mailbox the host has started.
    const int count = mailbox_count_;
    const int first = next_out_;
    for (int i = 0; i < count && mailbox_count_ == count; ++i) {
        const int slot = (first + i) % count;
        const std::uint32_t address = mailbox_address(slot);
        if (memory_.byte(address) == 0)
            continue;
        next_out_ = (slot + 1) % count;
        take_mailbox(address);
    }
}

void Aha1540::take_mailbox(std::uint32_t slot_address)
{
    const std::uint8_t action = memory_.byte(slot_address);
    const std::uint32_t ccb = read24(slot_address + 1);
    memory_.set_byte(slot_address, 0);  // the slot is free again

    if (action == mbo_abort) {
        abort_ccb(ccb);
        return;
    }
    if (action != mbo_start) {
        reject_ccb(ccb, HostStatus::bad_mailbox_action);
        return;
    }

    const std::uint8_t operation = memory_.byte(ccb + ccb_operation);
    if (operation != ccb_initiator && operation != ccb_initiator_residual) {
        reject_ccb(ccb, HostStatus::bad_ccb_operation);
        return;
    }
    const std::uint8_t cdb_length = memory_.byte(ccb + ccb_cdb_length);
    if (cdb_length == 0 || cdb_length > 12) {
        reject_ccb(ccb, HostStatus::bad_ccb_parameter);
        return;
    }
    const std::uint8_t target_lun = memory_.byte(ccb + ccb_target_lun);
    Task task;
    task.id = next_task_id_++;
    task.ccb = ccb;
    task.target = target_lun >> 5;
    task.operation = operation;
    task.direction = CcbDirection((target_lun >> 3) & 3);
    task.sense_allocation = memory_.byte(ccb + ccb_sense_allocation);
    task.data_length = read24(ccb + ccb_data_length);
    task.data_pointer = read24(ccb + ccb_data_pointer);
    task.command.lun = target_lun & 7;
    task.command.cdb_length = cdb_length;
    memory_.read(ccb + ccb_cdb, task.command.cdb.data(), cdb_length);

    auto& queue = queues_[std::size_t(task.target)];
    queue.push_back(task);
    if (queue.size() == 1)
        start_next(task.target);
}

void Aha1540::abort_ccb(std::uint32_t ccb)
{
    for (auto& queue : queues_) {
        auto it = std::find_if(queue.begin(), queue.end(), [ccb](const Task& t) { return t.ccb == ccb; });
        if (it == queue.end())
            continue;
        const Task task = *it;
        const bool was_running = it == queue.begin() && task.started;
        clock_.cancel(task.event);
        queue.erase(it);
        if (was_running)
            scsi_.trace(task.target, task.command, task.started_us, aborted, {}, 0);
        post(mbi_aborted, ccb);
        if (was_running)
            start_next(task.target);
        return;
    }
    post(mbi_abort_not_found, ccb);
}

void Aha1540::start_next(int target)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || queue.front().started)
        return;
    Task& task = queue.front();
    task.started = true;
    task.started_us = clock_.now_us();
    const std::uint64_t id = task.id;
    const ScsiCommand command = task.command;

    ScsiTarget* device = target == jumpers_.scsi_id ? nullptr : scsi_.target(target);
    if (!device || !device->selectable()) {
        task.event = clock_.after(selection_timeout_us, [this, target, id] { selection_timed_out(target, id); });
        return;
    }
    const std::optional<micros> duration_us = device->begin(command);
    Task* still = running(target, id);  // the target may have reset the bus
    if (!still || !duration_us)
        return;  // a command that never completes stays on the bus
    still->event = clock_.after(*duration_us, [this, target, id] { target_finished(target, id); });
}

Aha1540::Task* Aha1540::running(int target, std::uint64_t id)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || queue.front().id != id || !queue.front().started)
        return nullptr;
    return &queue.front();
}

void Aha1540::selection_timed_out(int target, std::uint64_t id)
{
    const Task* task = running(target, id);
    if (!task)
        return;
    const Task done = *task;
    queues_[std::size_t(target)].pop_front();
    complete(done, HostStatus::selection_timeout, 0, {}, 0);
    start_next(target);
}

void Aha1540::target_finished(int target, std::uint64_t id)
{
    const Task* task = running(target, id);
    ScsiTarget* device = scsi_.target(target);
    if (!task || !device)
        return;
    const Task done = *task;
    CcbDataPhase data(memory_, done.data_pointer, done.data_length, done.direction);
    const std::optional<Completion> completion = device->finish(done.command, data);
    if (!running(target, id))
        return;  // dropped by a reset meanwhile
    queues_[std::size_t(target)].pop_front();

    if (!completion) {
        scsi_.trace(target, done.command, done.started_us, "lost", {}, data.moved());
        start_next(target);
        return;
    }
    if (completion->target_gone) {
        complete(done, HostStatus::selection_timeout, 0, {}, 0, false, completion->note);
        start_next(target);
        return;
    }
    const auto status = std::uint8_t(completion->status);
    std::vector<std::uint8_t> sense;
    if (completion->status == ScsiStatus::check_condition && done.sense_allocation != sense_none) {
        const std::size_t wanted = done.sense_allocation == sense_default ? sense_default_bytes : done.sense_allocation;
        sense = device->request_sense(wanted);
        if (sense.size() > wanted)
            sense.resize(wanted);
    }
    const bool short_or_cut = data.overrun() || data.underrun();
    complete(done, short_or_cut ? HostStatus::data_overrun_underrun : HostStatus::ok, status, sense, data.moved(),
             !data.overrun() && data.underrun(), completion->note);
    start_next(target);
}

void Aha1540::target_left_bus(int target)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || !queue.front().started)
        return;
    const Task done = queue.front();
    queue.pop_front();
    clock_.cancel(done.event);
    complete(done, HostStatus::unexpected_bus_free, 0, {}, 0);
    start_next(target);
}

void Aha1540::complete(const Task& task, HostStatus host_status, std::uint8_t target_status,
                       const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, bool underrun,
                       const std::string& note)
{
    memory_.set_byte(task.ccb + ccb_host_status, std::uint8_t(host_status));
    memory_.set_byte(task.ccb + ccb_target_status, target_status);
    if (task.operation == ccb_initiator_residual)
        write24(task.ccb + ccb_data_length, task.data_length - std::uint32_t(bytes_moved));
    if (!sense.empty())
        memory_.write(task.ccb + ccb_cdb + task.command.cdb_length, sense.data(), sense.size());
    scsi_.trace(task.target, task.command, task.started_us, outcome_text(host_status, target_status, underrun), sense,
                bytes_moved, note);
    post(host_status == HostStatus::ok && target_status == 0 ? mbi_done : mbi_error, task.ccb);
}

void Aha1540::reject_ccb(std::uint32_t ccb, HostStatus host_status)
{
    memory_.set_byte(ccb + ccb_host_status, std::uint8_t(host_status));
    memory_.set_byte(ccb + ccb_target_status, 0);
    post(mbi_error, ccb);
}

void Aha1540::drop_ccbs(const char* outcome)
{
    for (auto& queue : queues_) {
        // Taken out first: a trace line must not see a half-emptied queue.
        // Only the command on the bus has a line; the CCBs queued behind it
        // never reached the target.
        std::deque<Task> dropped;
        dropped.swap(queue);
        for (const Task& task : dropped) {
            clock_.cancel(task.event);
            if (task.started)
                scsi_.trace(task.target, task.command, task.started_us, outcome, {}, 0);
        }
    }
    pending_.clear();
    clock_.cancel(retry_event_);
}

// ---- Incoming mailboxes and interrupt flags --------------------------------------

void Aha1540::post(std::uint8_t code, std::uint32_t ccb)
{
    pending_.push_back({code, ccb});
    post_pending();
}

void Aha1540::post_pending()
{
    // Strictly in turn, and only into a mailbox the host has emptied.
    while (!pending_.empty() && mailbox_count_ > 0) {
        const std::uint32_t address = mailbox_address(mailbox_count_ + next_in_);
        if (memory_.byte(address) != 0) {
            if (!clock_.pending(retry_event_))
                retry_event_ = clock_.after(mailbox_retry_us, [this] { post_pending(); });
            return;
        }
        const PendingMailbox entry = pending_.front();
        pending_.pop_front();
        write24(address + 1, entry.ccb);
        memory_.set_byte(address, entry.code);
        next_in_ = (next_in_ + 1) % mailbox_count_;
        raise(flag_mailbox_in);
    }
}

void Aha1540::raise(std::uint8_t flags)
{
    // A mailbox flag waits while a command-complete or reset flag is pending.
    if ((flags & flag_mailbox_in) && (flags_ & (flag_command_complete | flag_scsi_reset))) {
        held_mailbox_flag_ = true;
        flags &= std::uint8_t(~flag_mailbox_in);
    }
    flags_ |= flags;
    update_irq();
}

void Aha1540::update_irq()
{
    const bool level = flags_ != 0;
    if (level == irq_level_)
        return;
    irq_level_ = level;
    if (jumpers_.irq >= 0 && jumpers_.irq < 16)
        pic_.set_line(jumpers_.irq, level);
}

std::uint32_t Aha1540::read24(std::uint32_t phys) const
{
    return std::uint32_t(memory_.byte(phys)) << 16 | std::uint32_t(memory_.byte(phys + 1)) << 8 |
           memory_.byte(phys + 2);
}

void Aha1540::write24(std::uint32_t phys, std::uint32_t value)
{
    memory_.set_byte(phys, std::uint8_t(value >> 16));
    memory_.set_byte(phys + 1, std::uint8_t(value >> 8));
    memory_.set_byte(phys + 2, std::uint8_t(value));
}

}  // namespace bench
