// A KORVA drive on the SCSI bus, its lasting state kept in a drive image.
//
//   KorvaDrive::open(path, clock, bus, error, access, damage)  holds the
//                        image (a missing one is made factory-fresh) and
//                        powers the drive up; `snapshot`: nothing is ever
//                        written to it; `damage`: what a damaged journal
//                        does (ImageStore)
//   KorvaDrive::in_memory(label, image, clock, bus, error)  a drive on an
//                        image held in memory only, no file read or written
//   close(error)         folds the image's journal into it and lets it go
//                        (the destructor does the same, silently)
//   host_trouble()       why the image cannot be written, "" while it can
//   made_fresh()         the image was missing and is factory-fresh
//   image_notice()       what the operator should know of the image's
//                        lock (a stale one taken), "" as a rule
//   journal_notice()     what the operator must know of the journal found
//                        at open (set aside, not replayed); "" if nothing
//   arm_fault(fault)     for this run only (the image's own faults are armed
//                        at open)
//   arm_fault_ahead(fault)  as arm_fault, ahead of every fault armed before
//                        (where both hit a command, this one decides)
//   power_off() / power_on() / power_cycle()   a command in flight is lost
//                        and the drive lets go of the bus (the initiator
//                        sees an unexpected bus free); each is a line in the
//                        bus trace
//   status()             power, mode, spindle, the command in flight, when
//                        the power last came on and how often it did
//   image_path()
//   image()              the image as the drive holds it now: every command
//                        that completed
//   ScsiTarget           selectable, begin, finish, request_sense, bus_reset,
//                        label
//
// Its commands, their gates, durations and handlers are the rows of one
// table (bench/drive/commands.h): TEST UNIT READY, REQUEST SENSE, INQUIRY,
// FORMAT UNIT, READ DEFECT DATA, WRITE BUFFER (modes 04h and 05h) and the
// family's FORMAT RESERVED AREAS (E4h), READ RESERVED SECTORS (E8h), WRITE
// RESERVED SECTORS (EAh), SECURITY ACCESS (ECh), READ/WRITE EEPROM (EDh).
// What a command changes is in the image's journal before its completion
// is returned; when that write fails, the command is undone and answers
// HARDWARE ERROR, as a drive whose medium fails would.
//
// At power-up the drive runs its ROM code, or the stored primary code when
// the J6-9,10 jumper is in and the three primary copies agree and are not
// blank (RAM mode); WRITE BUFFER mode 04h runs the code sent until the next
// power cycle.  A unit attention (29h after power-up and bus reset, 3Fh/01h
// after new code starts) answers the next command once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/drive/commands.h"
#include "bench/drive/drive_state.h"
#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/drive/image_store.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

class KorvaDrive : public ScsiTarget {
public:
    static std::unique_ptr<KorvaDrive> open(const std::string& image_path, Scheduler& clock, ScsiBus& bus,
                                            std::string& error, ImageAccess access = ImageAccess::write,
                                            JournalDamage damage = JournalDamage::refuse);
    static std::unique_ptr<KorvaDrive> in_memory(const std::string& label, DriveImage image, Scheduler& clock,
                                                 ScsiBus& bus, std::string& error);
    bool close(std::string& error);
    std::string host_trouble() const;
    bool made_fresh() const { return made_fresh_; }
    const std::string& image_notice() const { return image_notice_; }
    const std::string& journal_notice() const { return journal_notice_; }
    ~KorvaDrive() override;
    KorvaDrive(const KorvaDrive&) = delete;
    KorvaDrive& operator=(const KorvaDrive&) = delete;

    void arm_fault(const Fault& fault) { faults_.arm(fault); }
    void arm_fault_ahead(const Fault& fault) { faults_.arm_ahead(fault); }
    void power_off();
    void power_on();
    void power_cycle();

    struct Status {
        bool powered = false;
        bool ram_mode = false;
        bool spinning = false;
        std::optional<std::uint8_t> opcode_in_flight;
        micros started_us = 0;
        micros powered_on_us = 0;  // when the power last came on
        unsigned power_ups = 0;    // since the drive was opened, the first included
    };
    Status status() const;
    const std::string& image_path() const { return path_; }
    const DriveImage& image() const { return state_.image; }

    bool selectable() override;
    std::optional<micros> begin(const ScsiCommand& cmd) override;
    std::optional<Completion> finish(const ScsiCommand& cmd, DataPhase& data) override;
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override;
    void bus_reset() override;
    CommandLabel label(const ScsiCommand& cmd) const override { return command_label(cmd); }

private:
    // What the drive makes of a command when it arrives: refused at once
    // with a sense (the unit attention among them), or run; and how long.
    struct Plan {
        const DriveCommand* command = nullptr;
        std::optional<Sense> refusal;
        bool takes_attention = false;
        micros duration_us = 0;
    };
    struct InFlight {
        ScsiCommand cmd;
        micros started_us = 0;
        Plan plan;
        bool completes = true;
        Corruption corrupt = {};
    };

    KorvaDrive(std::string path, std::unique_ptr<ImageStore> store, DriveImage image, Scheduler& clock,
               ScsiBus& bus);

    Plan plan(const ScsiCommand& cmd) const;
    std::optional<Sense> refusal(const DriveCommand* command, const ScsiCommand& cmd) const;
    void switch_off();
    void switch_on();
    void lose_command();

    std::string path_;
    std::unique_ptr<ImageStore> store_;
    bool made_fresh_ = false;
    std::string image_notice_;
    std::string journal_notice_;
    DriveState state_;
    Scheduler& clock_;
    ScsiBus& bus_;
    ArmedFaults faults_;
    micros powered_on_us_ = 0;
    unsigned power_ups_ = 0;
    std::optional<InFlight> in_flight_;
    std::optional<Scheduler::EventId> reset_event_;
};

}  // namespace bench
