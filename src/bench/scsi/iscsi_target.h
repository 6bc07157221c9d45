// A real SCSI target at a bus ID in place of the modelled drive: each command
// the adapter sends it goes on to one iSCSI logical unit through libiscsi, and
// the unit's status, sense and data come back as a modelled target's do.
//
//   IscsiTarget::connect(url, bus, id, error[, answer_wait[, chap_password]])
//                     connects and logs in to
//                     iscsi://[USER[%PASSWORD]@]HOST[:PORT]/IQN/LUN, asks the
//                     unit its INQUIRY and, for a direct-access device only,
//                     takes `id` on the bus (a trace line names the unit and
//                     its type); nothing, with `error` one line saying why, on
//                     failure.  A CHAP password given here goes before the
//                     URL's and before LIBISCSI_CHAP_PASSWORD's; a login the
//                     target refuses for want of CHAP says so, apart from a
//                     password it refuses.
//   url_has_password(url)  the URL carries a CHAP password itself
//   name()            iscsi://PORTAL/IQN/LUN (credentials left out)
//   lost()            why the connection was given up; empty while it holds
//   watch()           the connection's socket and the events libiscsi waits
//                     for, for the bench's waits (fd -1: no connection)
//   serve()           a look at the socket without waiting: what arrived is
//                     taken (a command's answer; the unit's NOP-In pings,
//                     answered at once), what waits goes out, a deadline that
//                     passed ends the connection; true when a command's answer
//                     came in or the connection was lost
//   busy()            a command or a reset is out at the unit
//   ScsiTarget        selectable, begin, finish, request_sense, bus_reset,
//                     label (the drive's command table names the commands)
//
// A command's direction and length come from its CDB, as the drive's command
// table gives them (expected_transfer); one whose direction is not known is
// never sent: it ends in CHECK CONDITION, ILLEGAL REQUEST, 20h/00h made here,
// and its trace line says so.  A command that expects no bytes goes without a
// data phase.  Only LUN 0 of a CCB is forwarded (to the URL's LUN); another
// answers 05h/25h/00h, made here too.
//
// finish() sends the command, its data out with it, and answers answer_later;
// the bench serves the connection at its poll points and in its waits, and
// the bus hears when the answer is in.  Data sent that the unit did not take
// (its residual) are given back to the data phase.  Sense comes in the fixed
// format whatever the unit sent (bench/scsi/sense_format.h), and the trace
// line says when it came as descriptor sense; a CHECK CONDITION without sense
// is followed by a REQUEST SENSE, and when that brings none either the sense
// is NO SENSE (key 0), never an earlier command's.
//
// A command waits for the unit's answer as long as the utility waits: its
// own time-out ends it through the adapter's bus reset, as it ends the
// modelled drive's.  The bench's own exchanges have bounds here: the login
// and INQUIRY `login_wait`, a LOGICAL UNIT RESET `answer_wait` (host time).
// A reset not answered in time, or a command the transport loses, ends the
// connection for good (there is no reconnect): that command and every later
// one see a selection time-out; lost() and a trace line say why.  A bus reset abandons the
// command out at the unit and is passed on as a LOGICAL UNIT RESET; a
// command begun meanwhile goes out once the reset is answered.  The
// connection is logged out at the end unless something is still out at the
// unit, which is then not waited for.  SIGPIPE is ignored by the process
// from the first connection on: a socket the unit closed is a lost command,
// not the end of the bench.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

struct iscsi_context;
struct scsi_task;

namespace bench {

class IscsiTarget : public ScsiTarget {
public:
    static constexpr std::chrono::seconds default_answer_wait{100};
    static constexpr std::chrono::seconds login_wait{15};

    static std::unique_ptr<IscsiTarget> connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                std::chrono::milliseconds answer_wait = default_answer_wait,
                                                const std::string& chap_password = {});
    static bool url_has_password(const std::string& url);
    ~IscsiTarget() override;
    IscsiTarget(const IscsiTarget&) = delete;
    IscsiTarget& operator=(const IscsiTarget&) = delete;

    const std::string& name() const { return name_; }
    const std::string& lost() const { return lost_; }

    pollfd watch() const;
    bool serve();
    bool busy() const { return reset_.has_value() || (command_ && !command_->answered); }

    bool selectable() override { return context_ != nullptr; }
    std::optional<micros> begin(const ScsiCommand& cmd) override;
    std::optional<Completion> finish(const ScsiCommand& cmd, DataPhase& data) override;
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override;
    void bus_reset() override;
    CommandLabel label(const ScsiCommand& cmd) const override;

    // The end of one libiscsi call: its callback ran.  (This struct and
    // Exchange declare their constructors: std::optional members of this
    // class need them before the class is complete.)
    struct Call {
        Call() {}
        bool done = false;
        int status = 0;
    };

private:
    using Clock = std::chrono::steady_clock;

    // One command out at the unit, from finish()'s first call to its second.
    struct Exchange {
        Exchange() {}
        std::array<std::uint8_t, 16> cdb{};
        std::size_t cdb_length = 0;
        int direction = 0;                  // libiscsi's SCSI_XFER_...
        std::vector<std::uint8_t> buffer;   // the data sent, or room for those returned
        std::vector<std::uint8_t> fetched;  // room for the sense REQUEST SENSE returns
        scsi_task* task = nullptr;          // null before it goes out (a reset is out)
        Call call;
        bool fetching_sense = false;  // the REQUEST SENSE after a CHECK CONDITION without sense
        bool answered = false;
        bool lost = false;
        bool own = false;  // the bench's own command: the bus never hears of it
        std::uint8_t status = 0;
        std::size_t bytes_in = 0;   // data-in bytes received
        std::size_t not_taken = 0;  // data-out bytes the unit did not take
        std::vector<std::uint8_t> sense;
        std::string note;
    };

    IscsiTarget(iscsi_context* context, std::string name, int lun, ScsiBus& bus, std::chrono::milliseconds answer_wait);

    // One of the bench's own commands, waited for here within `wait`; the
    // answer, `lost` when the unit did not give it.
    Exchange own_exchange(const std::uint8_t* cdb, std::size_t cdb_length, int direction, std::size_t bytes,
                          std::chrono::milliseconds wait);
    bool send(Exchange& exchange, const std::uint8_t* cdb, std::size_t cdb_length, int direction,
              std::vector<std::uint8_t>& data);
    bool pump(std::string& why);
    // The bus told that the command out has its answer (not the bench's own).
    void answered();
    bool progress();
    bool take_answer();
    void sense_answered(Exchange& c);
    Completion lost_command() const;
    Completion made_here(std::uint8_t key, std::uint8_t asc, const std::string& note);
    void drop_task();
    void give_up(const std::string& why);
    // give_up(), and the bus told when a command was waiting (true then).
    bool lose(const std::string& why);

    iscsi_context* context_;
    std::string name_;
    int lun_;
    ScsiBus& bus_;
    std::chrono::milliseconds answer_wait_;
    std::string lost_;
    std::vector<std::uint8_t> sense_;
    std::optional<Exchange> command_;
    std::vector<std::uint8_t> spare_;
    // A LOGICAL UNIT RESET out at the unit, and when it must be answered.
    std::optional<Call> reset_;
    Clock::time_point reset_deadline_;
};

}  // namespace bench
