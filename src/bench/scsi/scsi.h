// The SCSI bus between the host adapter and its targets.
//
// The initiator (the adapter) and a target meet through a narrow interface:
// selection, a command with its data phase, the status byte and sense data.
//
//   ScsiTarget::selectable()       answers selection at its ID
//   ScsiTarget::begin(cmd)         accepts a command; how long it will run,
//                                  or nothing when it will never complete
//   ScsiTarget::finish(cmd, data)  the command's end: its data phase through
//                                  `data`, then its status; nothing when the
//                                  command was lost meanwhile (bus reset,
//                                  power cycle); or, from a target that
//                                  answers later (a real one), answer_later:
//                                  the data sent went out with the command,
//                                  and finish() is called again, with the
//                                  same data phase, once the target tells
//                                  the bus its answer is in
//   ScsiTarget::request_sense(n)   the sense bytes for REQUEST SENSE
//   ScsiTarget::bus_reset()        the RST line was asserted
//   ScsiTarget::label(cmd)         how a command reads in a trace: its name
//                                  and the CDB bytes never shown (a target
//                                  that does not say shows only opcodes)
//
//   ScsiBus::attach(id, target)    a target jumpered to that ID
//   ScsiBus::interpose(id, wrapper)  `wrapper` takes the commands sent to
//                                  `id` in place of the target there, which
//                                  stays that ID's: its bus-free, answers
//                                  and events are heard from `id` as before
//   ScsiBus::reset(by_initiator)   assert RST: every target sees it; when a
//                                  target asserted it, the listener hears it
//   ScsiBus::bus_free(target)      a target let go of the bus in the middle of
//                                  a command (its power went off): the
//                                  listener hears its ID
//   ScsiBus::answered(t)           target t has the answer to the command it
//                                  said it would answer later; the listener
//                                  (the initiator) hears it
//   ScsiBus::trace(...)            one line per command, when a trace is open
//                                  (the line format: bench/scsi/trace.h)
//   ScsiBus::tracing()             a trace is open (words made only for it
//                                  can be left unmade)
//   ScsiBus::trace_event(t, what)  one line for something that befell a
//                                  target (its power, a real target's
//                                  identity or lost connection)
// The bus knows no command set: names and masks come from the targets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"

namespace bench {

enum class ScsiStatus : std::uint8_t {
    good = 0x00,
    check_condition = 0x02,
    busy = 0x08,
};

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

struct ScsiCommand {
    std::uint8_t lun = 0;
    std::array<std::uint8_t, 12> cdb{};
    std::uint8_t cdb_length = 0;

    std::uint8_t opcode() const { return cdb[0]; }
};

// The initiator's side of a data phase: at most capacity() bytes move in
// either direction; each call returns how many did.  A target that took
// fewer of the bytes it was sent than it read (a real one, which sends them
// all with the command and learns the rest from the unit's residual) gives
// the last n back: they count as never moved.  from_initiator_in_place(n)
// is where the next n bytes the initiator sends lie, to be read there until
// the command ends (counted as moved), or null, nothing moved, when they do
// not lie in one piece: the target then copies them with from_initiator().
class DataPhase {
public:
    virtual ~DataPhase() = default;
    virtual std::size_t capacity() const = 0;
    virtual std::size_t to_initiator(const std::uint8_t* src, std::size_t n) = 0;
    virtual std::size_t from_initiator(std::uint8_t* dst, std::size_t n) = 0;
    virtual const std::uint8_t* from_initiator_in_place(std::size_t) { return nullptr; }
    virtual void give_back(std::size_t) {}
};

struct Completion {
    Completion(ScsiStatus s = ScsiStatus::good, std::size_t moved = 0) : status(s), bytes_moved(moved) {}

    ScsiStatus status = ScsiStatus::good;
    std::size_t bytes_moved = 0;
    // The target left the bus during the command (a real target whose
    // connection was lost): the initiator sees a selection time-out.
    bool target_gone = false;
    // The target's own remark, at the end of the command's trace line.
    std::string note;
    // The command went on to the target, which answers later (see finish()).
    bool answer_later = false;
};

// Which way a command's data moves and how many bytes it expects, as its CDB
// tells them.
enum class DataDirection : std::uint8_t { none, in, out, unknown };
struct DataTransfer {
    DataDirection direction = DataDirection::unknown;
    std::uint32_t bytes = 0;
    // Out: `bytes` is a header whose bytes 2-3 (MSB first) say how many more
    // follow it.
    bool header_gives_length = false;
};

struct CommandLabel {
    const char* name = "UNKNOWN";
    std::uint16_t masked_bytes = 0;  // bit i set: CDB byte i is never shown
};
// For a command nobody describes: only the opcode shows.
constexpr CommandLabel opaque_command{"UNKNOWN", 0xFFFE};

class ScsiTarget {
public:
    virtual ~ScsiTarget() = default;
    virtual bool selectable() = 0;
    virtual std::optional<micros> begin(const ScsiCommand& cmd) = 0;
    virtual std::optional<Completion> finish(const ScsiCommand& cmd, DataPhase& data) = 0;
    virtual std::vector<std::uint8_t> request_sense(std::size_t allocation) = 0;
    virtual void bus_reset() = 0;
    virtual CommandLabel label(const ScsiCommand&) const { return opaque_command; }
};

class ScsiBus {
public:
    explicit ScsiBus(const Scheduler& clock) : clock_(clock) {}

    void attach(int id, ScsiTarget* target)
    {
        targets_.at(std::size_t(id)) = target;
        behind_.at(std::size_t(id)) = nullptr;
    }
    void interpose(int id, ScsiTarget* wrapper)
    {
        behind_.at(std::size_t(id)) = targets_.at(std::size_t(id));
        targets_.at(std::size_t(id)) = wrapper;
    }
    ScsiTarget* target(int id) const { return id >= 0 && id < 8 ? targets_[std::size_t(id)] : nullptr; }

    void reset(bool by_initiator);
    // Told of a reset that a target asserted (the adapter reports it).
    void on_target_reset(std::function<void()> listener) { target_reset_listener_ = std::move(listener); }
    void bus_free(const ScsiTarget* target);
    // Told of a target that dropped BSY mid-command (the adapter ends the command).
    void on_bus_free(std::function<void(int id)> listener) { bus_free_listener_ = std::move(listener); }
    void answered(const ScsiTarget* target);
    // Told which ID has the answer to a command it said it would answer later.
    void on_answer(std::function<void(int id)> listener) { answer_listener_ = std::move(listener); }

    void open_trace(std::FILE* out) { trace_ = out; }
    bool tracing() const { return trace_ != nullptr; }
    // One line for a command that ended now, after `started_us`; `note` is
    // the target's own remark on it (empty: none).
    void trace(int id, const ScsiCommand& cmd, micros started_us, const std::string& outcome,
               const std::vector<std::uint8_t>& sense, std::size_t bytes_moved, const std::string& note = {});
    void trace_event(const ScsiTarget* target, const std::string& what);

private:
    // The target that names the commands sent to `id`: the one there, or,
    // for an empty ID, another on the bus (one family of drives here).
    const ScsiTarget* describer(int id) const;
    // The listener hears the ID `target` is attached at.
    void tell(const std::function<void(int)>& listener, const ScsiTarget* target) const;
    // The ID whose target `target` is, attached or behind a wrapper; -1: none.
    int id_of(const ScsiTarget* target) const;
    void write(const std::string& line);

    const Scheduler& clock_;
    std::array<ScsiTarget*, 8> targets_{};
    std::array<const ScsiTarget*, 8> behind_{};  // the target a wrapper stands in front of
    std::function<void()> target_reset_listener_;
    std::function<void(int id)> bus_free_listener_;
    std::function<void(int)> answer_listener_;
    std::FILE* trace_ = nullptr;
};

}  // namespace bench
