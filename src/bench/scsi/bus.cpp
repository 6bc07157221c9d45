#include "bench/scsi/scsi.h"

#include "bench/scsi/trace.h"

namespace bench {

void ScsiBus::reset(bool by_initiator)
{
    for (ScsiTarget* t : targets_)
        if (t)
            t->bus_reset();
    // Runs after the loop, so the listener finds the targets already reset.
    if (!by_initiator && target_reset_listener_)
        target_reset_listener_();
    write(event_trace_line(clock_.now_us(), by_initiator ? "bus reset (adapter)" : "bus reset (target)"));
}

int ScsiBus::id_of(const ScsiTarget* target) const
{
    for (int id = 0; id < int(targets_.size()); ++id)
        if (targets_[std::size_t(id)] == target || behind_[std::size_t(id)] == target)
            return id;
    return -1;
}

void ScsiBus::tell(const std::function<void(int)>& listener, const ScsiTarget* target) const
{
    const int id = id_of(target);
    if (id >= 0 && listener)
        listener(id);
}

void ScsiBus::bus_free(const ScsiTarget* target) { tell(bus_free_listener_, target); }

void ScsiBus::answered(const ScsiTarget* target) { tell(answer_listener_, target); }

const ScsiTarget* ScsiBus::describer(int id) const
{
    if (const ScsiTarget* t = target(id))
        return t;
    // Any attached target can label a command sent to an empty ID.
    for (const ScsiTarget* t : targets_)
        if (t)
            return t;
    return nullptr;
}

void ScsiBus::trace(int id, const ScsiCommand& cmd, micros started_us, const std::string& outcome,
                    const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, const std::string& note)
{
    if (!trace_)
        return;
    const ScsiTarget* t = describer(id);
    const CommandLabel label = t ? t->label(cmd) : opaque_command;
    // Read once so that end time and duration agree: started at 1000, now 1250, gives 250.
    const micros now = clock_.now_us();
    write(command_trace_line(cmd, label, {id, now, now - started_us, outcome, sense, bytes_moved, note}));
}

void ScsiBus::trace_event(const ScsiTarget* target, const std::string& what)
{
    if (const int id = id_of(target); id >= 0)
        write(event_trace_line(clock_.now_us(), "id=" + std::to_string(id) + " " + what));
}

void ScsiBus::write(const std::string& line)
{
    if (!trace_)
        return;
    std::fputs(line.c_str(), trace_);
    std::fputc('\n', trace_);
    // Flushed per line, so an abort of the process loses no finished line.
    std::fflush(trace_);
}

}  // namespace bench
