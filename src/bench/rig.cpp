#include "bench/rig.h"

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/pc/key_names.h"
#include "platform/files.h"

namespace bench {

namespace {

thread_local Rig* current_rig = nullptr;
// Set from a signal handler, taken at the next poll point.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// How often an idle connection is looked at from poll points (a unit's
// pings come seconds apart), and how long one wait for a unit's answer
// lasts before the program's poll points are served again.
constexpr micros connection_look_us = 5 * us_per_ms;
constexpr micros answer_look_us = 100 * us_per_ms;

micros host_now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The operator of a test run: types the keys it was given, and when the
// program waits for one more, the run is over.
class TypingOperator : public Operator {
public:
    bool attend(Rig&) override { return false; }
    void key_wait(Rig& rig) override
    {
        rig.stop(BenchExit::key_after_last_step, "the program waited for a key after the last one typed");
    }
};

}  // namespace

void Operator::idle_until(Rig& rig, micros until_us)
{
    const micros now = rig.pc().scheduler().now_us();
    if (until_us <= now)
        return;
    const micros wait_us = std::min<micros>(until_us - now, 100 * us_per_ms);
    const timespec limit{time_t(wait_us / us_per_s), long(wait_us % us_per_s) * 1000};
    pollfd connection = rig.connection();
    if (::ppoll(&connection, 1, &limit, nullptr) > 0)
        rig.serve_connection(connection.revents);
}

Rig* Rig::current() { return current_rig; }

Rig::Rig(RigOptions options)
    : options_(std::move(options)), pc_(std::make_unique<Pc>(options_.clock, startup_vectors())), dos_(*pc_, *this),
      scsi_(pc_->scheduler())
{
    if (options_.snapshot) {
        files_ = std::make_unique<FolderOverlay>(".");
        dos_serve_files_from(files_.get());
    }
}

std::unique_ptr<Rig> Rig::make(RigOptions options, std::string& error)
{
    std::unique_ptr<Rig> rig(new Rig(std::move(options)));
    const RigOptions& o = rig->options_;
    std::string why;
    if (!o.transcript_path.empty() && !rig->transcript_.open(o.transcript_path, why)) {
        error = "cannot write transcript " + o.transcript_path + ": " + why;
        return nullptr;
    }
    if (!o.trace_path.empty()) {
        if (!rig->trace_.open(o.trace_path, why)) {
            error = "cannot write trace " + o.trace_path + ": " + why;
            return nullptr;
        }
        rig->scsi_.open_trace(rig->trace_.stream());
    }
    Pc& pc = *rig->pc_;
    if (o.adapter)
        rig->adapter_ = std::make_unique<Aha1540>(*o.adapter, pc.io(), pc.memory(), pc.scheduler(), pc.pic(), rig->scsi_);
    if (!o.target_url.empty()) {
        rig->target_ = IscsiTarget::connect(o.target_url, rig->scsi_, o.drive_id, error,
                                            {o.answer_wait, o.chap_password, o.share});
        if (!rig->target_)
            return nullptr;
    } else if (!o.drive_image.empty() && !rig->open_drive(error)) {
        return nullptr;
    }
    return rig;
}

// The modelled drive on its image (or the image in memory), its faults
// armed, at its ID on the bus; what the operator should know of the image.
bool Rig::open_drive(std::string& error)
{
    const RigOptions& o = options_;
    drive_ = o.drive_in_memory
                 ? KorvaDrive::in_memory(o.drive_image, *o.drive_in_memory, pc_->scheduler(), scsi_, error)
                 : KorvaDrive::open(o.drive_image, pc_->scheduler(), scsi_, error,
                                    o.snapshot ? ImageAccess::snapshot : ImageAccess::write,
                                    o.set_journal_aside ? JournalDamage::set_aside : JournalDamage::refuse);
    if (!drive_)
        return false;
    if (!drive_->host_trouble().empty())
        drive_notice_ = drive_->host_trouble();
    else if (!drive_->image_notice().empty())
        drive_notice_ = drive_->image_notice();
    else if (drive_->made_fresh() && o.snapshot)
        drive_notice_ = "no drive image " + o.drive_image + ": a factory-fresh drive in memory (--snapshot)";
    else if (drive_->made_fresh())
        drive_notice_ = "created a factory-fresh drive image " + o.drive_image;
    for (const Fault& fault : o.faults)
        drive_->arm_fault(fault);
    scsi_.attach(o.drive_id, drive_.get());
    dos_hide_host_file(o.drive_image.c_str());
    return true;
}

Rig::~Rig()
{
    scsi_.open_trace(nullptr);
    if (drive_)
        dos_hide_host_file(nullptr);
    if (files_)
        dos_serve_files_from(nullptr);
}

bool Rig::close_trace(std::string& error)
{
    if (!trace_.is_open())
        return true;
    // The bus lets go of the stream before the commit, so that nothing is traced into a file being
    // finished.
    scsi_.open_trace(nullptr);
    if (trace_.commit(error))
        return true;
    error = "cannot write trace " + options_.trace_path + ": " + error;
    return false;
}

bool Rig::close_transcript(std::string& error)
{
    if (!transcript_.is_open())
        return true;
    // Poll points write whole lines only; this adds what is left, including a last line without
    // LF.
    transcript_.write(pc_->video().transcript().substr(transcript_written_));
    transcript_written_ = pc_->video().transcript().size();
    if (transcript_.commit(error))
        return true;
    error = "cannot write transcript " + options_.transcript_path + ": " + error;
    return false;
}

void Rig::write_transcript_lines()
{
    const std::string& text = pc_->video().transcript();
    if (!transcript_.is_open() || text.size() == transcript_written_)
        return;
    // Writes up to the last LF only. With "abc\nde" and nothing written yet, end is 3, four
    // characters go out and "de" waits for its own LF.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos || end < transcript_written_)
        return;
    std::fwrite(text.data() + transcript_written_, 1, end + 1 - transcript_written_, transcript_.stream());
    std::fflush(transcript_.stream());
    transcript_written_ = end + 1;
}

bool Rig::close_drive(std::string& error)
{
    return !drive_ || drive_->close(error);
}

ProgramEnd Rig::run(std::function<void()> program, const std::string& keys)
{
    TypingOperator typist;
    // The typist lives only as long as this call, so operator_ is cleared again below; otherwise
    // it would be left dangling.
    if (!operator_)
        operator_ = &typist;
    std::vector<std::uint16_t> parsed;
    std::string why;
    if (parse_keys(keys, parsed, why))
        for (std::uint16_t k : parsed)
            pc_->keyboard().type(k);
    idle_polls_ = 0;
    // The program needs its own thread because finish ends the calling thread. current_rig is set
    // first, since the platform calls find the rig through it. A program that simply returns ends
    // through program_exit like any other, with status 0.
    std::thread program_thread([this, program = std::move(program)] {
        current_rig = this;
        dos_.start_program(options_.args);
        program();
        program_exit(0);
    });
    program_thread.join();
    if (operator_ == &typist)
        operator_ = nullptr;
    // The join guarantees that finish has stored end_ before it is read here.
    return std::move(end_);
}

ProgramEnd Rig::run_main(int (*entry)(int, char**), const std::string& keys)
{
    return run(
        [this, entry] {
            // All strings are in place before their addresses are taken, as a growing vector would
            // move them. The closing null is not counted: one argument gives a count of 2 and
            // three pointers.
            std::vector<std::string> storage{"QUORVEX.EXE"};
            storage.insert(storage.end(), options_.args.begin(), options_.args.end());
            std::vector<char*> argv;
            for (std::string& s : storage)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            entry(int(storage.size()), argv.data());
        },
        keys);
}

void Rig::close_target()
{
    if (!target_)
        return;
    target_->close();
}

pollfd Rig::connection() const { return target_ ? target_->watch() : pollfd{-1, 0, 0}; }

bool Rig::serve_connection(std::optional<short> revents)
{
    if (!target_)
        return false;
    next_connection_look_us_ = host_now_us() + connection_look_us;
    served_ = true;
    return revents ? target_->serve(*revents) : target_->serve();
}

void Rig::poll(PollKind kind)
{
    Pc& pc = *pc_;
    if (pc.in_interrupt())
        return;
    awaiting_key_ = kind == PollKind::key_read;
    // A plain load first: the exchange's locked write is paid only when a
    // signal came.
    if (const int sig = stop_signal.load(std::memory_order_relaxed) ? stop_signal.exchange(0) : 0) {
        ProgramEnd end;
        end.signal = sig;
        end.what = std::string("the bench ended by SIG") + sigabbrev_np(sig);
        finish(std::move(end));
    }
    write_transcript_lines();
    bool busy = false;
    // While a command is out, the wait below serves the connection as soon
    // as the socket wakes; an idle one is looked at every few milliseconds.
    if (target_ && !target_->busy() && host_now_us() >= next_connection_look_us_)
        busy = serve_connection();
    if (pc.scheduler().run_due() > 0)
        busy = true;
    if (operator_ && operator_->attend(*this))
        busy = true;
    if (pc.keyboard().feed())
        busy = true;
    for (int n = pc.keyboard().take_breaks(); n > 0; --n)
        pc.interrupt(0x1B);
    if (pc.take_interrupts())
        busy = true;
    if (pc.memory().device_writes() != device_writes_seen_) {
        device_writes_seen_ = pc.memory().device_writes();
        busy = true;
    }
    if (pc.scheduler().mode() == ClockMode::virtual_time && pc.scheduler().now_us() > virtual_time_limit_us)
        stop(BenchExit::time_limit, "the virtual-time limit of 48 hours ran out");
    if (kind == PollKind::key_read && !pc.keyboard().waiting() && !pc.keyboard().typing() && operator_)
        operator_->key_wait(*this);
    if (busy) {
        idle_polls_ = 0;
        return;
    }
    // A program blocked reading the keyboard does nothing until an event;
    // nor does one whose command is out at a real unit until its answer,
    // which a spinning program would only delay.
    const bool unit_answers_next = target_ && target_->busy();
    if (kind != PollKind::key_read && !unit_answers_next && ++idle_polls_ < idle_polls_before_wait)
        return;
    idle_polls_ = 0;
    wait_for_next_event();
}

void Rig::wait_for_next_event()
{
    Scheduler& s = pc_->scheduler();
    const auto next = s.next_event_us();
    if (target_ && target_->busy()) {
        // The unit's answer is what the program waits for.  In virtual time
        // the clock follows the host's meanwhile, one event at a time, so
        // that the utility's own time-out counts what the unit takes.
        served_ = false;
        if (s.mode() == ClockMode::virtual_time && unit_time_owed_us_ == 0) {
            const micros before_us = host_now_us();
            if (operator_)
                operator_->idle_until(*this, s.now_us() + answer_look_us);
            unit_time_owed_us_ = host_now_us() - before_us;
        }
        if (s.mode() == ClockMode::virtual_time) {
            const micros step_us = next ? std::min(unit_time_owed_us_, std::max<micros>(*next - s.now_us(), 0))
                                        : unit_time_owed_us_;
            s.advance_to(s.now_us() + step_us);
            unit_time_owed_us_ -= step_us;
        } else if (operator_) {
            operator_->idle_until(*this, next ? std::min(*next, s.now_us() + answer_look_us)
                                              : s.now_us() + answer_look_us);
        }
        // A wait that woke for the socket served it; one that ran out looks
        // at the unit's deadlines.
        if (!served_)
            serve_connection();
        return;
    }
    unit_time_owed_us_ = 0;
    if (!next)
        return;
    if (s.mode() == ClockMode::virtual_time) {
        s.advance_to(*next);
    } else if (operator_) {
        operator_->idle_until(*this, *next);
        serve_connection();
    }
}

void Rig::stop_by_signal(int sig) { stop_signal.store(sig); }

void Rig::program_exit(int status)
{
    ProgramEnd end;
    end.exited = true;
    end.status = status;
    finish(std::move(end));
}

void Rig::stop(BenchExit bench_code, const std::string& what)
{
    ProgramEnd end;
    end.bench_code = bench_code;
    end.what = what;
    finish(std::move(end));
}

void Rig::finish(ProgramEnd end)
{
    if (trace_.is_open())
        std::fflush(trace_.stream());
    write_transcript_lines();
    end_ = std::move(end);
    if (end_hook_)
        end_hook_(end_);
    // The program ends wherever it is, deep in its own calls: its thread ends
    // here, unwinding the program's frames as a return would.
    pthread_exit(nullptr);
}

}  // namespace bench
