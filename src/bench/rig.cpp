#include "bench/rig.h"

#include <chrono>
#include <thread>

#include "bench/script/keys.h"

namespace bench {

namespace {

Rig* current_rig = nullptr;

// The operator of a test run: types the keys it was given, and when the
// program waits for one more, the run is over.
class TypingOperator : public Operator {
public:
    bool attend(Rig&) override { return false; }
    void key_wait(Rig& rig) override { rig.stop(3, "the program waited for a key after the last one typed"); }
};

}  // namespace

void Operator::idle_until(Rig& rig, micros until_us)
{
    const micros now = rig.pc().scheduler().now_us();
    if (until_us > now)
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<micros>(until_us - now, 100 * us_per_ms)));
}

Rig* Rig::current() { return current_rig; }

Rig::Rig(RigOptions options)
    : options_(std::move(options)), pc_(std::make_unique<Pc>(options_.clock, startup_vectors())),
      scsi_(pc_->scheduler())
{
    std::string tail;
    for (const std::string& a : options_.args)
        tail += " " + a;
    if (tail.size() > 126)
        tail.resize(126);
    psp_tail_[0] = std::uint8_t(tail.size());
    std::copy(tail.begin(), tail.end(), psp_tail_.begin() + 1);
    psp_tail_[1 + tail.size()] = '\r';

    if (!options_.trace_path.empty()) {
        trace_ = std::fopen(options_.trace_path.c_str(), "w");
        if (!trace_) {
            error_ = "cannot write trace " + options_.trace_path;
            return;
        }
        scsi_.open_trace(trace_);
    }
    if (options_.adapter)
        adapter_ =
            std::make_unique<Aha1540>(*options_.adapter, pc_->io(), pc_->memory(), pc_->scheduler(), pc_->pic(), scsi_);
    if (!options_.target_url.empty()) {
        target_ = IscsiTarget::connect(options_.target_url, scsi_, options_.drive_id, error_);
        if (!target_)
            return;
        scsi_.attach(options_.drive_id, target_.get());
    } else if (!options_.drive_image.empty()) {
        drive_ = KorvaDrive::open(options_.drive_image, pc_->scheduler(), scsi_, error_);
        if (!drive_)
            return;
        for (const std::string& text : options_.faults) {
            Fault fault;
            if (!parse_fault(text, fault, error_))
                return;
            drive_->arm_fault(fault);
        }
        scsi_.attach(options_.drive_id, drive_.get());
    }
}

Rig::~Rig()
{
    if (trace_)
        std::fclose(trace_);
}

ProgramEnd Rig::run(std::function<void()> program, const std::string& keys)
{
    TypingOperator typist;
    if (!operator_)
        operator_ = &typist;
    std::vector<std::uint16_t> parsed;
    std::string why;
    if (parse_keys(keys, parsed, why))
        for (std::uint16_t k : parsed)
            pc_->keyboard().type(k);
    auto ended = end_.get_future();
    std::thread([this, program = std::move(program)] {
        current_rig = this;
        program();
        program_exit(0);
    }).detach();
    ProgramEnd end = ended.get();
    if (operator_ == &typist)
        operator_ = nullptr;
    return end;
}

ProgramEnd Rig::run_main(int (*entry)(int, char**), const std::string& keys)
{
    return run(
        [this, entry] {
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

void Rig::poll(PollKind kind)
{
    Pc& pc = *pc_;
    if (pc.in_interrupt())
        return;
    bool busy = pc.scheduler().run_due() > 0;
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
        stop(6, "the virtual-time limit of 48 hours ran out");
    if (kind == PollKind::key_read && !pc.keyboard().waiting() && !pc.keyboard().typing() && operator_)
        operator_->key_wait(*this);
    if (busy) {
        idle_polls_ = 0;
        return;
    }
    // A program blocked reading the keyboard does nothing until an event.
    if (kind != PollKind::key_read && ++idle_polls_ < idle_polls_before_wait)
        return;
    idle_polls_ = 0;
    wait_for_next_event();
}

void Rig::wait_for_next_event()
{
    Scheduler& s = pc_->scheduler();
    const auto next = s.next_event_us();
    if (!next)
        return;
    if (s.mode() == ClockMode::virtual_time)
        s.advance_to(*next);
    else if (operator_)
        operator_->idle_until(*this, *next);
}

bool Rig::take_break_flag()
{
    const bool was = break_flag_;
    break_flag_ = false;
    return was;
}

void Rig::program_exit(int status)
{
    ProgramEnd end;
    end.exited = true;
    end.status = status;
    finish(std::move(end));
}

void Rig::stop(int bench_code, const std::string& what)
{
    ProgramEnd end;
    end.bench_code = bench_code;
    end.what = what;
    finish(std::move(end));
}

void Rig::finish(ProgramEnd end)
{
    if (trace_)
        std::fflush(trace_);
    end_.set_value(std::move(end));
    // The program's thread stays parked here: nothing of it runs again.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace bench
