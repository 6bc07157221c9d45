// The AHA-1540-compatible ISA SCSI host adapter: a first-party bus master
// that takes command control blocks (CCBs) from outgoing mailboxes in the
// PC's memory, runs them on the SCSI bus and posts their completions in
// incoming mailboxes.
//
//   Aha1540(jumpers, io, memory, clock, pic, scsi)   claims base+0..base+3
//                                  and the bus's target-reset report
//   ~Aha1540()                     gives both back
//   in_flight()                    the SCSI command on the bus longest, if any
//
// Ports, as the board decodes them:
//   base+0 read   status: 80h self-test, 20h mailboxes not initialised,
//                 10h idle, 04h reply byte waiting, 01h invalid command
//                 (command bytes are taken at once, so 08h never shows)
//   base+0 write  control: 80h hard reset (SCSI RST, 100 ms self-test, then 30h),
//                 40h soft reset, 20h interrupt reset, 10h SCSI bus reset
//   base+1        command and parameter bytes in, reply bytes out
//   base+2 read   interrupt flags: 80h any, 08h SCSI reset detected,
//                 04h adapter command complete, 01h incoming mailbox full
//   base+3        nothing decodes it: FFh
// Adapter commands: 01h mailbox init, 02h start, 04h inquiry, 0Bh
// configuration, 1Fh echo; any other opcode is invalid.  CCB operations
// served: 00h initiator, 03h initiator returning the residual length.  A hard
// reset also resets the SCSI bus.  With the CCB's direction checked (in or
// out), a target that moves fewer bytes than the data length completes with
// host status 12h (and the residual, for 03h), as one that tries to move more.
// A target that lets go of the bus mid-command (its power gone) ends that
// command at once with host status 13h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bench/adapter/ccb_data_phase.h"
#include "bench/pc/io_bus.h"
#include "bench/pc/memory.h"
#include "bench/pc/pic.h"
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

// What the board's jumpers select; any value may be set, also one the
// utility has to refuse.
struct AdapterJumpers {
    std::uint16_t base = 0x330;
    int irq = 11;
    int dma = 5;
    int scsi_id = 7;
};

class Aha1540 : public IoDevice {
public:
    static constexpr micros self_test_us = 100 * us_per_ms;
    static constexpr micros selection_timeout_us = 250 * us_per_ms;
    // How often the board looks again at an incoming mailbox the host has
    // not emptied yet.
    static constexpr micros mailbox_retry_us = 1 * us_per_ms;

    Aha1540(const AdapterJumpers& jumpers, IoBus& io, PhysicalMemory& memory, Scheduler& clock,
            InterruptControllers& pic, ScsiBus& scsi);
    ~Aha1540() override;
    Aha1540(const Aha1540&) = delete;
    Aha1540& operator=(const Aha1540&) = delete;

    struct InFlight {
        int target;
        ScsiCommand command;
        micros started_us;
    };
    std::optional<InFlight> in_flight() const;

    std::uint8_t io_read(std::uint16_t port) override;
    void io_write(std::uint16_t port, std::uint8_t value) override;

private:
    enum class Phase { self_test, idle, parameters, reply };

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
    };
    struct PendingMailbox {
        std::uint8_t code = 0;
        std::uint32_t ccb = 0;
    };

    // Control register.
    void hard_reset();
    void soft_reset();
    void scsi_bus_reset();
    void interrupt_reset();
    void target_reset();

    // Adapter commands.
    void command_byte(std::uint8_t value);
    void begin_command(std::uint8_t opcode);
    void finish_command();
    void invalid_command();
    void reply(std::vector<std::uint8_t> bytes);
    void start_scan();

    // CCB execution.
    void take_mailbox(std::uint32_t slot_address);
    void abort_ccb(std::uint32_t ccb);
    void start_next(int target);
    void selection_timed_out(int target, std::uint64_t id);
    void target_finished(int target, std::uint64_t id);
    void target_left_bus(int target);
    void complete(const Task& task, HostStatus host_status, std::uint8_t target_status,
                  const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, bool underrun = false,
                  const std::string& note = {});
    void reject_ccb(std::uint32_t ccb, HostStatus host_status);
    // Every CCB the board holds, with the trace's word for the one on the bus.
    void drop_ccbs(const char* outcome);
    Task* running(int target, std::uint64_t id);

    // Incoming mailboxes and interrupt flags.
    void post(std::uint8_t code, std::uint32_t ccb);
    void post_pending();
    void raise(std::uint8_t flags);
    void update_irq();

    std::uint32_t mailbox_address(int index) const { return (mailbox_base_ + 4u * std::uint32_t(index)) & 0xFFFFFF; }
    std::uint32_t read24(std::uint32_t phys) const;
    void write24(std::uint32_t phys, std::uint32_t value);

    AdapterJumpers jumpers_;
    IoBus& io_;
    PhysicalMemory& memory_;
    Scheduler& clock_;
    InterruptControllers& pic_;
    ScsiBus& scsi_;

    Phase phase_ = Phase::idle;
    Scheduler::EventId self_test_event_ = 0;
    bool invalid_ = false;
    std::uint8_t flags_ = 0;          // interrupt flag bits 3-0
    bool held_mailbox_flag_ = false;  // MBIF waiting for the host's interrupt reset
    bool irq_level_ = false;

    std::uint8_t opcode_ = 0;
    std::vector<std::uint8_t> parameters_;
    std::size_t parameters_wanted_ = 0;
    std::deque<std::uint8_t> reply_;
    std::uint8_t last_reply_ = 0;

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
