// The AHA-1540-compatible ISA SCSI host adapter: a first-party bus master
// that takes command control blocks (CCBs) from outgoing mailboxes in the
// PC's memory, runs them on the SCSI bus and posts their completions in
// incoming mailboxes.  This is its register side, the ports and the adapter
// commands; the mailboxes and CCBs are its engine's (bench/adapter/ccb_engine.h).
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
// configuration, 1Fh echo; any other opcode is invalid.  A hard reset also
// resets the SCSI bus.  A reset of the board or the bus drops every CCB the
// board holds, without a completion.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "bench/adapter/ccb_engine.h"
#include "bench/pc/io_bus.h"
#include "bench/pc/memory.h"
#include "bench/pc/pic.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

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
    static constexpr micros selection_timeout_us = CcbEngine::selection_timeout_us;
    static constexpr micros mailbox_retry_us = CcbEngine::mailbox_retry_us;

    Aha1540(const AdapterJumpers& jumpers, IoBus& io, PhysicalMemory& memory, Scheduler& clock,
            InterruptControllers& pic, ScsiBus& scsi);
    ~Aha1540() override;
    Aha1540(const Aha1540&) = delete;
    Aha1540& operator=(const Aha1540&) = delete;

    using InFlight = CcbEngine::InFlight;
    std::optional<InFlight> in_flight() const { return ccbs_.in_flight(); }

    std::uint8_t io_read(std::uint16_t port) override;
    void io_write(std::uint16_t port, std::uint8_t value) override;

private:
    enum class Phase { self_test, idle, parameters, reply };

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

    // Interrupt flags.
    void raise(std::uint8_t flags);
    void update_irq();

    AdapterJumpers jumpers_;
    IoBus& io_;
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

    CcbEngine ccbs_;
};

}  // namespace bench
