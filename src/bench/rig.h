// The whole bench: the modelled PC with its host adapter, the SCSI bus and
// the drive, the program that runs on the PC, and whoever operates it (a
// script, a person at the terminal, a test).
//
//   Rig::make(options, error)
//                         builds the PC; adds the adapter and the drive the
//                         options ask for (the drive image opened or created,
//                         its faults armed), or a real target (an iSCSI
//                         logical unit) in its place; takes the transcript
//                         and the trace.  Nothing, with `error` saying why,
//                         when one of them cannot be had
//   run(program, keys)    runs `program` as the PC's program on a thread of
//                         its own until it exits or the bench stops it; the
//                         thread ends with the program, and the PC, its
//                         devices and the clock stay for the next run; `keys`
//                         (KEYS notation) are typed as a person would
//   set_operator(op)      the script runner or the terminal front end
//   set_end_hook(hook)    called with the run's end on the program's thread
//                         as it ends, before the thread does (a process
//                         forked from the program's thread has no other
//                         thread to see the end: the hook ends it)
//   poll(kind)            a poll point of the running program (platform layer)
//   awaiting_key()        the program is blocked reading a key
//   stop(code, what)      the bench ends the run (from a poll point)
//   program_exit(status)  the program ends itself
//   stop_by_signal(sig)   async-signal-safe: the running program is stopped
//                         at its next poll point, its end naming the signal
//   close_trace(error)    the trace complete: renamed from its temporary name
//   trace_file()          where the trace is being written (its temporary)
//   close_transcript(error)  the transcript's last bytes written and the file
//                         complete, as close_trace does for the trace
//   drive_notice()        what the operator should know of the drive image
//                         at start: that it was missing and is now
//                         factory-fresh, or that it cannot be written
//   journal_notice()      what the operator should know of its journal at
//                         start: set aside, or not replayed ("" if nothing)
//   close_drive(error)    the drive's changes folded into its image (a
//                         snapshot's dropped) and the image let go
//   files()               a snapshot's bench folder: the current directory
//                         as an overlay that keeps what the program writes
//                         (nullptr without a snapshot: the folder itself)
//   close_target()        a real target let go now (its unit released, the
//                         session logged out; its trace lines written)
//   connection()          a real target's socket and the events it waits for
//                         (fd -1: none), for an operator's waits to include
//   serve_connection([revents])  a real target's connection served without
//                         waiting: after a wait that included it, with the
//                         events that wait found (no second look at the socket)
//
// The trace and the transcript are written as the run goes, whole lines:
// a trace line when its command ends, the transcript's lines at the next
// poll point after each line feed (what follows the last one at the end).
//
// Determinism: device events, ticks and the operator's steps are taken only
// at the program's poll points.  Polls that find nothing new are counted;
// past a few, virtual time jumps to the next event and real time sleeps
// until it, so a program that only waits never spins the host CPU.
//
// A real target's connection is served all the time the program runs: at
// poll points (each one while a command is out at the unit, every few
// milliseconds otherwise) and in every wait, which wakes when the socket
// does.  While a command is out, the program waits for the unit's answer,
// and the clock runs as the host's does, in virtual time too: the
// utility's own time-out is what ends a command the unit does not answer.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/adapter/aha1540.h"
#include "bench/dos/dos.h"
#include "bench/dos/folder_overlay.h"
#include "bench/drive/korva_drive.h"
#include "bench/output_file.h"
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
    // The real target's bound for a LOGICAL UNIT RESET (a command waits as
    // long as the utility does).
    std::chrono::milliseconds answer_wait = IscsiTarget::default_answer_wait;
    std::string chap_password;  // for the real target's login; empty: the URL's or the environment's
    bool share = false;         // the real target's unit is not reserved for this bench
    int drive_id = 0;
    std::vector<Fault> faults;      // armed in the drive as it opens
    std::vector<std::string> args;  // the program's argv[1..]
    std::string trace_path;
    std::string transcript_path;
    bool snapshot = false;  // the drive image and the folder's files are read, never changed
    bool set_journal_aside = false;  // a damaged journal: the records before the damage, a copy kept aside
    // The drive on this image in memory, in place of drive_image's file (a
    // snapshot's: no file is read or written for it).
    std::shared_ptr<const DriveImage> drive_in_memory;
};

// The bench's exit statuses.  Only headless runs end with 3 to 6, only
// interactive ones with 7.  A script's
// status or an output's failure outranks the program's failure.
enum class BenchExit {
    ok = 0,                   // the program ended and every script step was used
    program_failed = 1,       // the program ended itself with a non-zero status
    usage = 2,                // bad bench options or script; an output that cannot be written
    key_after_last_step = 3,  // the program waited for a key after the last script step
    expect_not_met = 4,       // an expect could not be met while the program waited for a key
    steps_unused = 5,         // the program ended with script steps unused
    time_limit = 6,           // the virtual-time limit ran out
    operator_ended = 7,       // interactive: F10, or the terminal closed, before the program ended
};

struct ProgramEnd {
    bool exited = false;                   // the program ended itself (otherwise the bench stopped it)
    int status = 0;                        // the program's exit status
    BenchExit bench_code = BenchExit::ok;  // why the bench stopped the run
    std::string what;                      // what happened, for a bench stop
    int signal = 0;                        // the signal that stopped it (stop_by_signal), or 0
};

class Rig final : public ProgramHost {
public:
    // A program is taken to be only waiting once it has polled this often
    // without anything new.  Nothing reaches the PC between events, so a
    // scan of the mailboxes that waits sees the same whether time moves on
    // after a few of its poll points or after all of them: few cost less.
    static constexpr int idle_polls_before_wait = 4;
    static constexpr micros virtual_time_limit_us = micros(48) * 3600 * us_per_s;

    static std::unique_ptr<Rig> make(RigOptions options, std::string& error);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Pc& pc() { return *pc_; }
    ScsiBus& scsi() { return scsi_; }
    Aha1540* adapter() { return adapter_.get(); }
    KorvaDrive* drive() { return drive_.get(); }
    IscsiTarget* real_target() { return target_.get(); }
    FolderOverlay* files() { return files_.get(); }
    const RigOptions& options() const { return options_; }

    void set_operator(Operator* op) { operator_ = op; }
    void set_end_hook(std::function<void(const ProgramEnd&)> hook) { end_hook_ = std::move(hook); }
    ProgramEnd run(std::function<void()> program, const std::string& keys = {});
    ProgramEnd run_main(int (*entry)(int, char**), const std::string& keys = {});

    // ---- on the program's thread: its services, its operator ----
    void poll(PollKind kind) override;
    void activity() override { idle_polls_ = 0; }
    bool awaiting_key() const { return awaiting_key_; }
    [[noreturn]] void program_exit(int status) override;
    [[noreturn]] void stop(BenchExit bench_code, const std::string& what);
    static void stop_by_signal(int sig);

    pollfd connection() const;
    bool serve_connection(std::optional<short> revents = std::nullopt);
    void close_target();

    bool close_trace(std::string& error);
    std::string trace_file() const { return trace_.temporary().empty() ? options_.trace_path : trace_.temporary(); }
    bool close_transcript(std::string& error);
    bool close_drive(std::string& error);
    const std::string& drive_notice() const { return drive_notice_; }
    std::string journal_notice() const { return drive_ ? drive_->journal_notice() : ""; }

    // The rig whose program runs on this thread.
    static Rig* current();

private:
    explicit Rig(RigOptions options);
    bool open_drive(std::string& error);
    [[noreturn]] void finish(ProgramEnd end);
    void wait_for_next_event();
    void write_transcript_lines();

    RigOptions options_;
    std::string drive_notice_;
    std::unique_ptr<Pc> pc_;
    Dos dos_;
    ScsiBus scsi_;
    std::unique_ptr<Aha1540> adapter_;
    std::unique_ptr<KorvaDrive> drive_;
    std::unique_ptr<IscsiTarget> target_;
    std::unique_ptr<FolderOverlay> files_;
    OutputFile trace_;
    OutputFile transcript_;
    std::size_t transcript_written_ = 0;
    Operator* operator_ = nullptr;
    int idle_polls_ = 0;
    bool awaiting_key_ = false;
    std::uint64_t device_writes_seen_ = 0;
    micros next_connection_look_us_ = 0;  // host time
    // Host time a real unit took that virtual time has still to catch up.
    micros unit_time_owed_us_ = 0;
    bool served_ = false;  // the connection was served since the last wait began
    ProgramEnd end_;  // set by the program's thread before it ends
    std::function<void(const ProgramEnd&)> end_hook_;
};

}  // namespace bench
