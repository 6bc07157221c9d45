#include "bench/campaign/one_run.h"

#include <unistd.h>

#include "bench/drive/commands.h"
#include "bench/drive/faults.h"
#include "bench/output_file.h"
#include "bench/scsi/cdb_fields.h"
#include "bench/scsi/command_set.h"
#include "run/main.h"
#ifdef QUORVEX_PLANTED_FAULTS
#include "bench/campaign/planted_fault.h"
#endif

namespace bench::campaign {

namespace {

std::string last_line(const std::string& t, std::size_t upto)
{
    std::size_t end = upto;
    while (end > 0 && (t[end - 1] == '\n' || t[end - 1] == ' '))
        --end;
    const std::size_t from = t.rfind('\n', end == 0 ? 0 : end - 1);
    // Takes the text after the last newline before end. "Done", newline, "** Reading 5 ", newline
    // gives "Reading 5" once the blanks and stars around it are gone.
    std::string line = t.substr(from == std::string::npos ? 0 : from + 1, end - (from == std::string::npos ? 0 : from + 1));
    const auto b = line.find_first_not_of(" *");
    line = b == std::string::npos ? "" : line.substr(b);
    return line.size() > 60 ? line.substr(0, 60) : line;
}

// The data a command moves, as a fault's cyl/head or addr narrows to it.
std::int64_t datum_of(const ScsiCommand& cmd)
{
    const DriveCommand* command = find_command(cmd.cdb);
    if (!command)
        return -1;
    const std::uint8_t* c = cmd.cdb.data();
    if (command->narrowing == Narrowing::eeprom_address)
        return (std::int64_t(1) << 32) | cdb::eeprom_address(c);
    if (command->narrowing == Narrowing::track) {
        const TrackAddress track = cdb::track(c);
        return (std::int64_t(2) << 32) | (track.cylinder << 8) | track.head;
    }
    return -1;
}

// The bytes of the data a corruption of the command changes: what its data
// phase moves, but a WRITE EEPROM's one byte, which its CDB carries.
std::uint32_t data_bytes(const ScsiCommand& cmd)
{
    const std::uint32_t bytes = expected_transfer(cmd.cdb).bytes;
    const DriveCommand* command = find_command(cmd.cdb);
    return bytes == 0 && command && command->narrowing == Narrowing::eeprom_address ? 1 : bytes;
}

// Stands between the bus and the drive: counts the commands as they arrive
// and notes what the utility was doing at each.  The drive stays its ID's
// on the bus (ScsiBus::interpose), so that its bus-free as its power goes,
// and its trace events, reach the adapter as without the wrapper.
class CountingTarget : public ScsiTarget {
public:
    using Hook = decltype(RunHooks::before_selection);
    using OutcomeOf = std::function<RunOutcome(const ProgramEnd&)>;
    CountingTarget(ScsiTarget& drive, Rig& rig, const RunRequest& request, const Hook& hook, const OutcomeOf& outcome)
        : drive_(drive), rig_(rig), request_(request), hook_(hook), outcome_(outcome)
    {
    }

    // Only a powered drive looks at a selection (and counts it for noselect).
    bool selectable() override
    {
        if (rig_.drive()->status().powered) {
            ++selections_;
            if (hook_)
                hook_(selections_, rig_, outcome_);
        }
        return drive_.selectable();
    }
    std::optional<micros> begin(const ScsiCommand& cmd) override
    {
        const std::string& t = rig_.pc().video().transcript();
        if (++count_ == request_.kill_at) {
            std::string error;
            if (!request_.transcript_at_kill.empty())
                write_whole_file(request_.transcript_at_kill, t, error);
            _exit(killed_exit_status);
        }
#ifdef QUORVEX_PLANTED_FAULTS
        planted::command_arrives(rig_, count_);
#endif
        seen.push_back({drive_.label(cmd).name, last_line(t, t.size()), reads_data(cmd), selections_,
                        data_bytes(cmd), datum_of(cmd)});
        return drive_.begin(cmd);
    }
    std::optional<Completion> finish(const ScsiCommand& cmd, DataPhase& data) override
    {
        return drive_.finish(cmd, data);
    }
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override
    {
        return drive_.request_sense(allocation);
    }
    void bus_reset() override { drive_.bus_reset(); }
    CommandLabel label(const ScsiCommand& cmd) const override { return drive_.label(cmd); }

    std::vector<CommandSeen> seen;

private:
    ScsiTarget& drive_;
    Rig& rig_;
    const RunRequest& request_;
    const Hook& hook_;
    const OutcomeOf& outcome_;
    int count_ = 0;
    int selections_ = 0;
};

}  // namespace

// The utility's own status says how it ended: 0 when the action ran to its
// end, 1 when it ended through a failure message or an operator's exit.  A
// run's operator stops the bench when the program waits for a key it has
// no answer for (PolicyOperator::key_wait).
RunEnd utility_end(const ProgramEnd& end)
{
    if (end.exited)
        return end.status == 0 ? RunEnd::success : RunEnd::failure;
    switch (end.bench_code) {
    case BenchExit::time_limit: return RunEnd::time_limit;
    case BenchExit::key_after_last_step: return RunEnd::unanswered;
    default: return RunEnd::bench_stop;
    }
}

RunOutcome run_action(const RunRequest& request, const RunHooks& hooks)
{
#ifdef QUORVEX_PLANTED_FAULTS
    planted::run_starts(request);
#endif
    RunOutcome out;
    RigOptions options;
    options.drive_image = request.image;
    options.snapshot = hooks.in_memory;
    options.drive_in_memory = hooks.image;
    // The second fault ahead: where both hit a command (under a corruption of
    // every read), it is the second that happens there.
    if (request.fault_ahead)
        options.faults.push_back(*request.fault_ahead);
    if (request.fault)
        options.faults.push_back(*request.fault);
    options.trace_path = request.trace;
    const std::unique_ptr<Rig> made = Rig::make(options, out.error);
    if (!made)
        return out;
    Rig& rig = *made;
    out.started = true;
    PolicyOperator op(request.policy, request.action, request.recalled);
    op.type_at_name_prompt(request.name_prompt, request.name_typed);
    CountingTarget* seen = nullptr;
    const CountingTarget::OutcomeOf outcome = [&](const ProgramEnd& ended) {
        ProgramEnd end = ended;
        rig.scsi().attach(options.drive_id, rig.drive());
        // The image and the trace whole before the run is judged (or, in a
        // test build, a planted fault changes them).
        if (std::string ignored; !hooks.in_memory)
            rig.close_drive(ignored);
        if (std::string why; !rig.close_trace(why))
            out.error = why;
#ifdef QUORVEX_PLANTED_FAULTS
        planted::run_ends(end);
#endif
        out.transcript = rig.pc().video().transcript();
        out.end = utility_end(end);
        out.last_words = last_line(out.transcript, out.transcript.size());
        out.commands = std::move(seen->seen);
        out.script = op.script();
        out.accepted_loss = op.accepted_loss();
        if (rig.files())
            out.opened = rig.files()->opened();
        return std::move(out);
    };
    CountingTarget counter(*rig.drive(), rig, request, hooks.before_selection, outcome);
    seen = &counter;
    rig.scsi().interpose(options.drive_id, &counter);
    rig.set_operator(&op);
    return outcome(rig.run_main(quorvex_main));
}

}  // namespace bench::campaign
