/*
 * Runs the board's four I/O ports: control writes reset parts of it, command bytes pass through a
 * small state machine, and replies and interrupt flags are read back. phase_ decides whether a
 * byte on base+1 is an opcode, a parameter or ignored. Mailbox work goes to the CCB engine, which
 * calls back through raise() when it has filled an incoming mailbox. Changes to flags_ are
 * followed by update_irq(), which turns them into one line level.
 */
#include "bench/adapter/aha1540.h"

namespace bench {

namespace {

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

// Inquiry reply: a 1540B-class board, standard model, firmware "07".
constexpr std::uint8_t board_id = 0x41;
constexpr std::uint8_t special_options = 0x30;
constexpr std::uint8_t revision[2] = {'0', '7'};

}  // namespace

// The engine's callback uses flags_ and irq_level_, which exist by then because ccbs_ is declared
// last and so built last. No self-test runs here: the board starts idle without mailboxes, status
// 30h.
Aha1540::Aha1540(const AdapterJumpers& jumpers, IoBus& io, PhysicalMemory& memory, Scheduler& clock,
                 InterruptControllers& pic, ScsiBus& scsi)
    : jumpers_(jumpers), io_(io), clock_(clock), pic_(pic), scsi_(scsi),
      ccbs_(memory, clock, scsi, jumpers.scsi_id, [this] { raise(flag_mailbox_in); })
{
    io_.map(jumpers_.base, 4, this);
    scsi_.on_target_reset([this] { target_reset(); });
}

// The bus report and the self-test event both hold `this`, so they go before the members do.
// Clearing flags_ lets update_irq() lower a line that is still raised.
Aha1540::~Aha1540()
{
    io_.unmap(this);
    scsi_.on_target_reset(nullptr);
    clock_.cancel(self_test_event_);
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
        if (!ccbs_.initialised())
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
            // Taking the last reply byte is what completes the command, so command-complete is
            // raised here and not when the reply was prepared. A read with nothing waiting repeats
            // the last byte.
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

// ---- Control register ---------------------------------------------------------

void Aha1540::soft_reset()
{
    ccbs_.drop_ccbs(CcbEngine::gave_up);
    // Without this, the timer of an earlier hard reset could force phase_ to idle in the middle of
    // a later command. It also means that a soft reset ends a running self-test at once.
    clock_.cancel(self_test_event_);
    phase_ = Phase::idle;
    invalid_ = false;
    opcode_ = 0;
    parameters_.clear();
    parameters_wanted_ = 0;
    reply_.clear();
    ccbs_.initialise(0, 0);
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
    // Must follow soft_reset(), which leaves phase_ idle and cancels an earlier timer. Until the
    // new one fires, command bytes are ignored and status reads 80h alone.
    phase_ = Phase::self_test;
    self_test_event_ = clock_.after(self_test_us, [this] { phase_ = Phase::idle; });
}

void Aha1540::scsi_bus_reset()
{
    // The host asked for it, so no SCSI-reset flag.
    ccbs_.drop_ccbs(CcbEngine::gave_up);
    scsi_.reset(true);
}

void Aha1540::interrupt_reset()
{
    flags_ = 0;
    invalid_ = false;
    // The line drops before a held mailbox flag is raised again, so the interrupt controller sees
    // a new low-to-high change. Otherwise the level would stay the same and update_irq() would
    // report nothing.
    update_irq();
    if (held_mailbox_flag_) {
        held_mailbox_flag_ = false;
        raise(flag_mailbox_in);
    }
}

// Replaces the flags instead of adding to them: a pending command-complete or mailbox flag is lost
// and base+2 reads 88h. The mailboxes stay initialised.
void Aha1540::target_reset()
{
    ccbs_.drop_ccbs(CcbEngine::aborted);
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
        // The base comes highest byte first: parameters 10h 01h 20h 00h give 16 mailboxes from
        // 012000h.
        ccbs_.initialise(parameters_[0],
                         std::uint32_t(parameters_[1]) << 16 | std::uint32_t(parameters_[2]) << 8 | parameters_[3]);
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
        if (!ccbs_.initialised())
            invalid_command();
        else
            ccbs_.start_scan();  // no completion flag for a start
        break;
    case cmd_inquiry: reply({board_id, special_options, revision[0], revision[1]}); break;
    case cmd_configuration: {
        // One bit per DMA channel, and one per IRQ counted from 9: DMA 5, IRQ 11 and ID 7 reply
        // 20h 04h 07h. A jumper value outside the range gives 00h.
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

// Leaves invalid_ alone, so invalid_command() can set it first and the host finds both the flag
// and the status bit.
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

// ---- Interrupt flags --------------------------------------------------------------

void Aha1540::raise(std::uint8_t flags)
{
    // A mailbox flag waits while a command-complete or reset flag is pending.
    if ((flags & flag_mailbox_in) && (flags_ & (flag_command_complete | flag_scsi_reset))) {
        // A single bool, so one later interrupt can stand for several mailboxes filled in the
        // meantime.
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
    // The level is tracked even when the jumper names no line from 0 to 15; only the call to the
    // controller is left out.
    irq_level_ = level;
    if (jumpers_.irq >= 0 && jumpers_.irq < 16)
        pic_.set_line(jumpers_.irq, level);
}

}  // namespace bench
