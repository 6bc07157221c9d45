// A real SCSI target at a bus ID in place of the modelled drive: each command
// the adapter sends it goes on to one iSCSI logical unit through libiscsi, and
// the unit's status, sense and data come back as a modelled target's do.
//
//   IscsiTarget::connect(url, bus, id, error, settings)
//                     connects and logs in to
//                     iscsi://[USER[%PASSWORD]@]HOST[:PORT]/IQN/LUN, asks the
//                     unit its INQUIRY and, for a direct-access device only,
//                     takes `id` on the bus (a trace line names the unit and
//                     its type), then takes the unit for this bench (below)
//                     unless settings.share; nothing, with `error` one line
//                     saying why, on failure.  A CHAP password in `settings`
//                     goes before the URL's and before LIBISCSI_CHAP_PASSWORD's;
//                     a login the target refuses for want of CHAP says so,
//                     apart from a password it refuses.
//   url_has_password(url)  the URL carries a CHAP password itself
//   name()            iscsi://PORTAL/IQN/LUN (credentials left out)
//   lost()            why the connection is down now; empty while it holds
//   drops()           one sentence for each time the connection dropped:
//                     what was lost, when, what was tried, how it ended
//   logging_in()      a login after a drop is under way
//   watch()           the connection's socket and the events libiscsi waits
//                     for, for the bench's waits (fd -1: no connection)
//   serve([revents])  a look at the socket without waiting (or the events a
//                     wait on it found): what arrived is taken (a command's
//                     answer; the unit's NOP-In pings, answered at once), what
//                     waits goes out; true when a command's answer came in or
//                     the connection was lost
//   busy()            a command, a reset or a login is out at the unit
//   close()           the unit let go (released, unregistered) and the
//                     session logged out, also on destruction
//   ScsiTarget        selectable, begin, finish, request_sense, bus_reset,
//                     label (the command set's table names the commands:
//                     bench/scsi/command_set.h)
//
// A command's direction and length come from its CDB, as the command set's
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
// One bench per unit: the bench registers a key of its own with PERSISTENT
// RESERVE OUT and takes an exclusive-access reservation (RESERVE(6) where the
// unit has no persistent reservations), and releases and unregisters in
// close().  A unit another initiator holds is refused: "unit NAME in use by
// another initiator".  These commands are the bench's own: the bus never
// sees them, each has a trace line of its own, and a unit attention one of
// them meets is kept and given to the utility's next command (but INQUIRY),
// as the unit would have given it.
//
// A command waits for the unit's answer as long as the utility waits: its
// own time-out ends it through the adapter's bus reset, as it ends the
// modelled drive's.  The bench's own exchanges have bounds here: the login
// and its commands `login_wait`, a LOGICAL UNIT RESET `answer_wait` (host
// time).  A reset not answered in time, or a connection the transport
// loses, drops the connection: the command out sees a selection time-out,
// and the next command logs in again first (within `login_wait`, the same
// session identity, the unit taken again).  A login that fails makes that
// command a selection time-out too, and the one after tries again.  A bus
// reset abandons the command out at the unit and is passed on as a LOGICAL
// UNIT RESET; a command begun meanwhile goes out once the reset is answered.
// SIGPIPE is ignored by the process from the first connection on: a socket
// the unit closed is a lost command, not the end of the bench.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

struct iscsi_context;
struct scsi_task;

namespace bench {

// A libiscsi context, destroyed (its socket closed) with its holder; a
// task, freed with its holder once nothing is out on it (the context gone,
// or its answer in).
struct IscsiContextFree {
    void operator()(iscsi_context* context) const;
};
using IscsiContext = std::unique_ptr<iscsi_context, IscsiContextFree>;
struct ScsiTaskFree {
    void operator()(scsi_task* task) const;
};
using ScsiTask = std::unique_ptr<scsi_task, ScsiTaskFree>;

class IscsiTarget : public ScsiTarget {
public:
    static constexpr std::chrono::seconds default_answer_wait{100};
    static constexpr std::chrono::seconds login_wait{15};

    struct Settings {
        std::chrono::milliseconds answer_wait;  // for a LOGICAL UNIT RESET
        std::string chap_password;              // empty: the URL's or the environment's
        bool share;                             // take no reservation
    };

    static std::unique_ptr<IscsiTarget> connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                const Settings& settings);
    static bool url_has_password(const std::string& url);
    ~IscsiTarget() override;
    IscsiTarget(const IscsiTarget&) = delete;
    IscsiTarget& operator=(const IscsiTarget&) = delete;

    const std::string& name() const { return name_; }
    const std::string& lost() const { return lost_; }
    const std::vector<std::string>& drops() const { return drops_; }
    bool logging_in() const { return login_.has_value(); }

    pollfd watch() const;
    bool serve();
    bool serve(short revents);
    bool busy() const { return reset_.has_value() || login_.has_value() || (command_ && !command_->answered); }
    void close();

    bool selectable() override { return !closed_; }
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
        // The data sent where the initiator keeps them (the PC's memory,
        // unchanged while the command runs), in place of `buffer`.
        const std::uint8_t* in_place = nullptr;
        std::size_t in_place_bytes = 0;
        std::size_t data_bytes() const { return in_place ? in_place_bytes : buffer.size(); }
        std::vector<std::uint8_t> fetched;  // room for the sense REQUEST SENSE returns
        ScsiTask task;                      // null before it goes out (a reset or a login is out)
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

    // A login after a drop: connect, then log in.
    struct Login {
        Login() {}
        Call connected, logged_in;
        bool logging_in = false;
        Clock::time_point deadline;
    };

    enum class Reservation { none, persistent, reserve6 };

    IscsiTarget(IscsiContext context, std::string url, std::string name, int lun, ScsiBus& bus,
                const Settings& settings, std::uint32_t isid);

    // The bench's own command, waited for here within `wait`, sent again
    // while the unit answers with a unit attention (kept for the utility);
    // `what` names it in its trace line.
    Exchange own_command(const char* what, const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                         std::vector<std::uint8_t> data, std::chrono::milliseconds wait);
    Exchange own_exchange(const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                          std::vector<std::uint8_t> data, std::chrono::milliseconds wait);
    // The unit's INQUIRY: true for a disk, `unit` its type and strings.
    bool inquire(std::string& unit, std::string& error);
    bool take_unit(std::string& error);
    void release_unit();
    bool send(Exchange& exchange, const std::uint8_t* cdb, std::size_t cdb_length, int direction,
              std::vector<std::uint8_t>& data);
    bool send_waiting();
    bool pump(std::string& why, std::string& detail);
    bool send_queued(std::string& why, std::string& detail);
    bool served(bool serviced, const std::string& why, const std::string& detail);
    // The bus told that the command out has its answer (not the bench's own).
    void answered();
    bool progress();
    bool login_progress();
    bool start_login();
    // A login after a drop that failed: recorded and traced; login_failed()
    // ends the command waiting for it too.
    void login_didnt(const std::string& why, const std::string& detail);
    bool login_failed(const std::string& why, const std::string& detail);
    bool take_answer();
    void sense_answered(Exchange& c);
    bool give_held_attention(Exchange& c);
    Completion lost_command() const;
    Completion made_here(const Sense& condition, const std::string& note);
    void drop_task();
    void give_up(const std::string& why, const std::string& detail = {});
    // give_up(), and the bus told when a command was waiting (true then).
    bool lose(const std::string& why, const std::string& detail = {});
    std::string when(Clock::time_point t) const;

    IscsiContext context_;
    std::string url_;  // as given, credentials and all: a login after a drop reads it again
    std::string name_;
    int lun_;
    ScsiBus& bus_;
    Settings settings_;
    std::uint32_t isid_;  // the session's identity, kept across logins
    std::uint64_t key_;   // the bench's registration key
    Reservation reservation_ = Reservation::none;
    bool closed_ = false;
    Clock::time_point started_ = Clock::now();
    std::string lost_;
    std::vector<std::string> drops_;
    std::vector<std::uint8_t> sense_;
    // Unit attentions the bench's own commands met, for the utility's next commands.
    std::deque<std::vector<std::uint8_t>> held_;
    std::optional<Exchange> command_;
    Clock::time_point answer_read_;  // when take_answer() last ended a command
    std::vector<std::uint8_t> spare_;
    // A LOGICAL UNIT RESET out at the unit, and when it must be answered.
    std::optional<Call> reset_;
    Clock::time_point reset_deadline_;
    std::optional<Login> login_;
};

}  // namespace bench
