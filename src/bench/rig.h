// The whole bench: the modelled PC with its host adapter, the SCSI bus and
// the drive, the program that runs on the PC, and whoever operates it (a
// script, a person at the terminal, a test).
//
//   Rig(options)          builds the PC; adds the adapter and the drive the
//                         options ask for (the drive image opened or created),
//                         or a real target (an iSCSI logical unit) in its place
//   run(program, keys)    runs `program` as the PC's program on a thread of
//                         its own until it exits or the bench stops it; `keys`
//                         (script notation) are typed as a person would
//   set_operator(op)      the script runner or the terminal front end
//   poll(kind)            a poll point of the running program (platform layer)
//   stop(code, what)      the bench ends the run (from a poll point)
//   program_exit(status)  the program ends itself
//
// Determinism: device events, ticks and the operator's steps are taken only
// at the program's poll points.  Polls that find nothing new are counted;
// past a few, virtual time jumps to the next event and real time sleeps
// until it, so a program that only waits never spins the host CPU.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/adapter/aha1540.h"
#include "bench/drive/korva_drive.h"
#include "bench/pc/pc.h"
#include "bench/scsi/iscsi_target.h"
#include "bench/scsi/scsi.h"

namespace bench {

class Rig;

// Whoever sits at the bench.
class Operator {
public:
    virtual ~Operator() = default;
    // At a poll point: type, take script steps, draw.  True when it did something.
    virtual bool attend(Rig& rig) = 0;
    // The program waits for a key and none is in the buffer or being typed.
    // Returning lets time pass; the operator may stop the rig instead.
    virtual void key_wait(Rig& rig) = 0;
    // Real time, nothing to do before `until_us`: sleep, waking for input.
    virtual void idle_until(Rig& rig, micros until_us);
};

struct RigOptions {
    ClockMode clock = ClockMode::virtual_time;
    std::optional<AdapterJumpers> adapter = AdapterJumpers{};
    std::string drive_image;  // empty: nothing on the bus
    std::string target_url;   // iscsi://HOST[:PORT]/IQN/LUN at drive_id, in place of the drive
    int drive_id = 0;
    std::vector<std::string> faults;
    std::vector<std::string> args;  // the program's argv[1..]
    std::string trace_path;
};

struct ProgramEnd {
    bool exited = false;  // the program ended itself (otherwise the bench stopped it)
    int status = 0;       // the program's exit status
    int bench_code = 0;   // the bench's stop code when it stopped the run
    std::string what;     // what happened, for a bench stop
};

enum class PollKind { port_read, key_test, counter_wait, key_read };

class Rig {
public:
    // A scan of every incoming mailbox passes some forty poll points; a
    // program is taken to be only waiting once it has polled longer than that
    // without anything new.
    static constexpr int idle_polls_before_wait = 64;
    static constexpr micros virtual_time_limit_us = micros(48) * 3600 * us_per_s;

    explicit Rig(RigOptions options);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // False when the drive image or a fault could not be used (see error()).
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    Pc& pc() { return *pc_; }
    ScsiBus& scsi() { return scsi_; }
    Aha1540* adapter() { return adapter_.get(); }
    KorvaDrive* drive() { return drive_.get(); }
    IscsiTarget* real_target() { return target_.get(); }
    const RigOptions& options() const { return options_; }

    void set_operator(Operator* op) { operator_ = op; }
    ProgramEnd run(std::function<void()> program, const std::string& keys = {});
    ProgramEnd run_main(int (*entry)(int, char**), const std::string& keys = {});

    // ---- what the platform layer calls, on the program's thread ----
    void poll(PollKind kind);
    void activity() { idle_polls_ = 0; }
    [[noreturn]] void program_exit(int status);
    [[noreturn]] void stop(int bench_code, const std::string& what);
    std::uint8_t* psp_command_tail() { return psp_tail_.data(); }
    bool take_break_flag();
    void set_break_flag() { break_flag_ = true; }
    int pending_scan() const { return pending_scan_; }
    void set_pending_scan(int scan) { pending_scan_ = scan; }

    static Rig* current();

private:
    [[noreturn]] void finish(ProgramEnd end);
    void wait_for_next_event();

    RigOptions options_;
    std::string error_;
    std::unique_ptr<Pc> pc_;
    ScsiBus scsi_;
    std::unique_ptr<Aha1540> adapter_;
    std::unique_ptr<KorvaDrive> drive_;
    std::unique_ptr<IscsiTarget> target_;
    std::FILE* trace_ = nullptr;
    Operator* operator_ = nullptr;
    std::array<std::uint8_t, 128> psp_tail_{};
    int idle_polls_ = 0;
    std::uint64_t device_writes_seen_ = 0;
    bool break_flag_ = false;
    int pending_scan_ = -1;
    std::promise<ProgramEnd> end_;
};

// The vector table a PC has when a program starts: BIOS and DOS handlers.
std::array<InterruptHandler, 256> startup_vectors();

}  // namespace bench
