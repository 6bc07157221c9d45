#include "bench/adapter/ccb_engine.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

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

// The two host statuses tested first are outcomes without a target status, so the 0 passed with
// them must not be read as "good".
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

CcbEngine::CcbEngine(PhysicalMemory& memory, Scheduler& clock, ScsiBus& scsi, int own_id,
                     std::function<void()> mailbox_in)
    : memory_(memory), clock_(clock), scsi_(scsi), own_id_(own_id), mailbox_in_(std::move(mailbox_in))
{
    scsi_.on_bus_free([this](int target) { target_left_bus(target); });
    scsi_.on_answer([this](int target) { target_answered(target); });
}

// Events and callbacks hold `this`, so they are removed here. Unlike drop_ccbs(), this writes no
// trace lines.
CcbEngine::~CcbEngine()
{
    scsi_.on_bus_free(nullptr);
    scsi_.on_answer(nullptr);
    clock_.cancel(retry_event_);
    for (auto& queue : queues_)
        for (const Task& task : queue)
            clock_.cancel(task.event);
}

// Restarts both mailbox cursors but leaves queued tasks and waiting completions alone; what is
// posted later goes into the new mailboxes.
void CcbEngine::initialise(int count, std::uint32_t base)
{
    mailbox_count_ = count;
    mailbox_base_ = base;
    next_out_ = 0;
    next_in_ = 0;
}

std::optional<CcbEngine::InFlight> CcbEngine::in_flight() const
{
    std::optional<InFlight> oldest;
    for (int id = 0; id < 8; ++id) {
        const auto& queue = queues_[std::size_t(id)];
        if (queue.empty() || !queue.front().started)
            continue;
        const Task& task = queue.front();
        // The comparison is strict, so of two commands started at the same time the lower target
        // ID is returned.
        if (!oldest || task.started_us < oldest->started_us)
            oldest = InFlight{id, task.command, task.started_us};
    }
    return oldest;
}

// ---- Outgoing mailboxes and CCBs --------------------------------------------------

void CcbEngine::start_scan()
{
    // Round robin from where the last scan stopped, once round, taking every
    // mailbox the host has started.
    const int count = mailbox_count_;
    const int first = next_out_;
    // With 4 mailboxes and next_out_ at 2 the order is 2, 3, 0, 1. The start is kept in `first`
    // because next_out_ moves during the scan. A changed count ends the loop, since the slot
    // numbers would no longer fit.
    for (int i = 0; i < count && mailbox_count_ == count; ++i) {
        const int slot = (first + i) % count;
        const std::uint32_t address = mailbox_address(slot);
        if (memory_.byte(address) == 0)
            continue;
        next_out_ = (slot + 1) % count;
        take_mailbox(address);
    }
}

void CcbEngine::take_mailbox(std::uint32_t slot_address)
{
    const std::uint8_t action = memory_.byte(slot_address);
    const std::uint32_t ccb = read24(slot_address + 1);
    // Cleared only after the action and the CCB address have been read, because the host may
    // refill the slot once this byte is 0.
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
    // Byte 1 holds the target in bits 7-5, the direction in 4-3 and the LUN in 2-0: 4Ah is target
    // 2, data in, LUN 2.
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
    // A size of 1 means the target was free. Otherwise this task waits until the one ahead of it
    // ends and calls start_next().
    if (queue.size() == 1)
        start_next(task.target);
}

// Takes the first task with this CCB address, running or still queued. Only a running one has a
// trace line and frees the target. The abort is posted before the next command starts, so it is
// ahead of that command's completion.
void CcbEngine::abort_ccb(std::uint32_t ccb)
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

void CcbEngine::start_next(int target)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || queue.front().started)
        return;
    Task& task = queue.front();
    task.started = true;
    task.started_us = clock_.now_us();
    const std::uint64_t id = task.id;
    const ScsiCommand command = task.command;

    ScsiTarget* device = target == own_id_ ? nullptr : scsi_.target(target);
    if (!device || !device->selectable()) {
        task.event = clock_.after(selection_timeout_us, [this, id] { selection_timed_out(id); });
        return;
    }
    task.data = std::make_shared<CcbDataPhase>(memory_, task.data_pointer, task.data_length, task.direction);
    const std::optional<micros> duration_us = device->begin(command);
    Task* still = running(target, id);  // the target may have reset the bus
    if (!still || !duration_us)
        return;  // a command that never completes stays on the bus
    still->event = clock_.after(*duration_us, [this, id] { target_finished(id); });
}

// Matches the id and not the CCB address, since the host can submit the same CCB again. A late
// event for a task that is gone gets nullptr and does nothing.
CcbEngine::Task* CcbEngine::running(int target, std::uint64_t id)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || queue.front().id != id || !queue.front().started)
        return nullptr;
    return &queue.front();
}

int CcbEngine::target_running(std::uint64_t id) const
{
    for (int target = 0; target < int(queues_.size()); ++target) {
        const auto& queue = queues_[std::size_t(target)];
        if (!queue.empty() && queue.front().id == id && queue.front().started)
            return target;
    }
    return -1;
}

void CcbEngine::selection_timed_out(std::uint64_t id)
{
    const int target = target_running(id);
    const Task* task = target < 0 ? nullptr : running(target, id);
    if (!task)
        return;
    const Task done = *task;
    queues_[std::size_t(target)].pop_front();
    complete(done, HostStatus::selection_timeout, 0, {}, 0);
    start_next(target);
}

void CcbEngine::target_finished(std::uint64_t id)
{
    const int target = target_running(id);
    const Task* task = target < 0 ? nullptr : running(target, id);
    ScsiTarget* device = task ? scsi_.target(target) : nullptr;
    if (!task || !device)
        return;
    const Task done = *task;
    CcbDataPhase& data = *done.data;
    const std::optional<Completion> completion = device->finish(done.command, data);
    if (!running(target, id))
        return;  // dropped by a reset meanwhile
    if (completion && completion->answer_later)
        return;  // on the bus until target_answered()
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

void CcbEngine::target_left_bus(int target)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || !queue.front().started)
        return;
    const Task done = queue.front();
    queue.pop_front();
    // The task may still have a finish or selection time-out scheduled, which has no purpose once
    // the command has ended here.
    clock_.cancel(done.event);
    complete(done, HostStatus::unexpected_bus_free, 0, {}, 0);
    start_next(target);
}

void CcbEngine::target_answered(int target)
{
    auto& queue = queues_[std::size_t(target)];
    if (queue.empty() || !queue.front().started)
        return;
    Task& task = queue.front();
    const std::uint64_t id = task.id;
    clock_.cancel(task.event);
    task.event = clock_.after(0, [this, id] { target_finished(id); });
}

void CcbEngine::complete(const Task& task, HostStatus host_status, std::uint8_t target_status,
                         const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, bool underrun,
                         const std::string& note)
{
    memory_.set_byte(task.ccb + ccb_host_status, std::uint8_t(host_status));
    memory_.set_byte(task.ccb + ccb_target_status, target_status);
    if (task.operation == ccb_initiator_residual)
        write24(task.ccb + ccb_data_length, task.data_length - std::uint32_t(bytes_moved));
    if (!sense.empty())
        memory_.write(task.ccb + ccb_cdb + task.command.cdb_length, sense.data(), sense.size());
    // The outcome's words only for a trace: a command's end pays nothing for them otherwise.
    if (scsi_.tracing())
        scsi_.trace(task.target, task.command, task.started_us, outcome_text(host_status, target_status, underrun),
                    sense, bytes_moved, note);
    post(host_status == HostStatus::ok && target_status == 0 ? mbi_done : mbi_error, task.ccb);
}

// For CCBs refused before they are queued, so there is no trace line. The target status is zeroed
// so the host does not read an old value there.
void CcbEngine::reject_ccb(std::uint32_t ccb, HostStatus host_status)
{
    memory_.set_byte(ccb + ccb_host_status, std::uint8_t(host_status));
    memory_.set_byte(ccb + ccb_target_status, 0);
    post(mbi_error, ccb);
}

void CcbEngine::drop_ccbs(const char* outcome)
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
    // Completions still waiting for an empty mailbox are lost too, which leaves the retry nothing
    // to do.
    pending_.clear();
    clock_.cancel(retry_event_);
}

// ---- Incoming mailboxes -------------------------------------------------------------

void CcbEngine::post(std::uint8_t code, std::uint32_t ccb)
{
    // Goes through the queue even when a mailbox is free, so that completions already waiting are
    // posted first.
    pending_.push_back({code, ccb});
    post_pending();
}

void CcbEngine::post_pending()
{
    // Strictly in turn, and only into a mailbox the host has emptied.
    while (!pending_.empty() && mailbox_count_ > 0) {
        // Incoming mailboxes follow the outgoing ones: with 4 mailboxes from 001000h the first
        // incoming one is at 001010h.
        const std::uint32_t address = mailbox_address(mailbox_count_ + next_in_);
        if (memory_.byte(address) != 0) {
            // One retry serves the whole queue; without this check each new completion would add
            // another timer.
            if (!clock_.pending(retry_event_))
                retry_event_ = clock_.after(mailbox_retry_us, [this] { post_pending(); });
            return;
        }
        const PendingMailbox entry = pending_.front();
        pending_.pop_front();
        // The address goes in before the code, because a code other than 0 marks the mailbox as
        // full.
        write24(address + 1, entry.ccb);
        memory_.set_byte(address, entry.code);
        // The queue and cursor are up to date before the callback runs, and the loop reads
        // mailbox_count_ again after it.
        next_in_ = (next_in_ + 1) % mailbox_count_;
        mailbox_in_();
    }
}

// Highest byte first: 12h 34h 56h in memory reads as 123456h.
std::uint32_t CcbEngine::read24(std::uint32_t phys) const
{
    return std::uint32_t(memory_.byte(phys)) << 16 | std::uint32_t(memory_.byte(phys + 1)) << 8 |
           memory_.byte(phys + 2);
}

// Bits above 23 are dropped, as the CCB and mailbox fields written here are three bytes wide.
void CcbEngine::write24(std::uint32_t phys, std::uint32_t value)
{
    memory_.set_byte(phys, std::uint8_t(value >> 16));
    memory_.set_byte(phys + 1, std::uint8_t(value >> 8));
    memory_.set_byte(phys + 2, std::uint8_t(value));
}

}  // namespace bench
