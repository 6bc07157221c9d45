// The AHA-1540's mailbox and CCB engine: it takes command control blocks
// (CCBs) from the outgoing mailboxes in the PC's memory, runs them on the
// SCSI bus, one at a time per target and in the order taken, and posts their
// completions in the incoming mailboxes.  The board's registers drive it
// (bench/adapter/aha1540.h).
//
//   CcbEngine(memory, clock, scsi, own_id, mailbox_in)   `mailbox_in` is
//                           called for every incoming mailbox filled
//   initialise(count, base)   mailbox init: `count` outgoing mailboxes from
//                           `base`, as many incoming ones after them; the
//                           first of each is next
//   initialised()           a mailbox init has set a count
//   start_scan()            the start command: every outgoing mailbox the host
//                           has filled, round robin from where the last scan
//                           stopped
//   drop_ccbs(outcome)      every CCB held is dropped without a completion
//                           (`outcome` is the trace's word for the one on the bus)
//   in_flight()             the SCSI command on the bus longest, if any
//
// A target that answers later (a real one: ScsiTarget::finish) keeps its
// command on the bus until it tells the bus its answer is in.
//
// Outgoing mailbox actions: 01h start, 02h abort; any other is answered with
// host status 15h.  CCB operations served: 00h initiator, 03h initiator
// returning the residual length; any other gets 16h, a CDB length outside
// 1-12 gets 1Ah.  Incoming mailbox codes: 01h done, 02h aborted, 03h abort:
// CCB not found, 04h completed with an error.  With the CCB's direction
// checked (in or out), a target that moves fewer bytes than the data length
// completes with host status 12h (and the residual, for 03h), as one that
// tries to move more.  A target that lets go of the bus mid-command (its
// power gone) ends that command at once with host status 13h.  Automatic sense: CCB byte 3 00h gives 14 bytes, 01h
// none, any other that many, after the CDB.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/adapter/ccb_data_phase.h"
#include "bench/pc/memory.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

// Host-adapter status, CCB byte 14.
enum class HostStatus : std::uint8_t {
    ok = 0x00,
    selection_timeout = 0x11,
    data_overrun_underrun = 0x12,
    unexpected_bus_free = 0x13,
    bad_mailbox_action = 0x15,
    bad_ccb_operation = 0x16,
    bad_ccb_parameter = 0x1A,
};

class CcbEngine {
public:
    static constexpr micros selection_timeout_us = 250 * us_per_ms;
    // How often the board looks again at an incoming mailbox the host has
    // not emptied yet.
    static constexpr micros mailbox_retry_us = 1 * us_per_ms;
    // How a dropped command ends in the trace: the host gave up on it (it
    // reset the adapter or the bus, as the utility does after its time-out),
    // or a target's bus reset or an abort mailbox ended it.
    static constexpr const char* gave_up = "timed out";
    static constexpr const char* aborted = "aborted";

    CcbEngine(PhysicalMemory& memory, Scheduler& clock, ScsiBus& scsi, int own_id, std::function<void()> mailbox_in);
    ~CcbEngine();
    CcbEngine(const CcbEngine&) = delete;
    CcbEngine& operator=(const CcbEngine&) = delete;

    void initialise(int count, std::uint32_t base);
    bool initialised() const { return mailbox_count_ != 0; }
    void start_scan();
    void drop_ccbs(const char* outcome);

    struct InFlight {
        int target;
        ScsiCommand command;
        micros started_us;
    };
    std::optional<InFlight> in_flight() const;

private:
    // One CCB the board holds, from the mailbox that handed it over to the
    // incoming mailbox that returns it.  The CCB's address names it.
    struct Task {
        std::uint64_t id = 0;
        std::uint32_t ccb = 0;
        int target = 0;
        std::uint8_t operation = 0;
        CcbDirection direction = CcbDirection::target_decides;  // CCB byte 1 bits 4-3
        std::uint8_t sense_allocation = 0;
        std::uint32_t data_length = 0;
        std::uint32_t data_pointer = 0;
        ScsiCommand command;
        bool started = false;
        micros started_us = 0;
        Scheduler::EventId event = 0;
        // From selection on: a target that answers later moves the data
        // sent with the command and those returned at its end through one.
        std::shared_ptr<CcbDataPhase> data;
    };
    struct PendingMailbox {
        std::uint8_t code = 0;
        std::uint32_t ccb = 0;
    };

    void take_mailbox(std::uint32_t slot_address);
    void abort_ccb(std::uint32_t ccb);
    void start_next(int target);
    // The events of task `id` name it alone (small enough for std::function
    // to hold without an allocation): its target is the one running it.
    int target_running(std::uint64_t id) const;
    void selection_timed_out(std::uint64_t id);
    void target_finished(std::uint64_t id);
    void target_left_bus(int target);
    void target_answered(int target);
    void complete(const Task& task, HostStatus host_status, std::uint8_t target_status,
                  const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, bool underrun = false,
                  const std::string& note = {});
    void reject_ccb(std::uint32_t ccb, HostStatus host_status);
    Task* running(int target, std::uint64_t id);

    void post(std::uint8_t code, std::uint32_t ccb);
    void post_pending();

    std::uint32_t mailbox_address(int index) const { return (mailbox_base_ + 4u * std::uint32_t(index)) & 0xFFFFFF; }
    std::uint32_t read24(std::uint32_t phys) const;
    void write24(std::uint32_t phys, std::uint32_t value);

    PhysicalMemory& memory_;
    Scheduler& clock_;
    ScsiBus& scsi_;
    int own_id_;
    std::function<void()> mailbox_in_;

    int mailbox_count_ = 0;  // 0: not initialised
    std::uint32_t mailbox_base_ = 0;
    int next_out_ = 0;
    int next_in_ = 0;

    std::uint64_t next_task_id_ = 1;
    std::array<std::deque<Task>, 8> queues_;  // per target; the front one runs
    std::deque<PendingMailbox> pending_;
    Scheduler::EventId retry_event_ = 0;
};

}  // namespace bench
