// A real SCSI target at a bus ID in place of the modelled drive: each command
// the adapter sends it goes on to one iSCSI logical unit through libiscsi, and
// the unit's status, sense and data come back as a modelled target's do.
//
//   IscsiTarget::connect(url, bus, id, error[, answer_wait])
//                     connects and logs in to iscsi://HOST[:PORT]/IQN/LUN,
//                     asks the unit its INQUIRY and takes `id` on the bus (a
//                     trace line names the unit); nothing, with `error` one
//                     line saying why, on failure
//   name()            iscsi://PORTAL/IQN/LUN (credentials left out)
//   lost()            why the connection was given up; empty while it holds
//   ScsiTarget        selectable, begin, finish, request_sense, bus_reset,
//                     label (the drive's command table names the commands)
//
// A command's direction and length come from its CDB, as the drive's command
// table gives them (expected_transfer); one whose direction is not known is
// never sent: it ends in CHECK CONDITION, ILLEGAL REQUEST, 20h/00h made here,
// and its trace line says so.  A command that expects no bytes goes without a
// data phase.  Only LUN 0 of a CCB is forwarded (to the URL's LUN); another
// answers 05h/25h/00h, made here too.  Sense is the unit's own, as it sent it.
//
// A command runs to its end inside finish(), so the bench's clock stands
// still for it in virtual time.  The unit gets `answer_wait` to answer; a
// command it does not answer in time, or that the transport loses, ends the
// connection for good (there is no reconnect): that command and every later
// one see a selection time-out; lost() and a trace line say why.  A bus reset is
// passed on as a LOGICAL UNIT RESET.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

struct iscsi_context;

namespace bench {

class IscsiTarget : public ScsiTarget {
public:
    static constexpr std::chrono::seconds default_answer_wait{100};
    static constexpr std::chrono::seconds login_wait{15};

    static std::unique_ptr<IscsiTarget> connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                std::chrono::milliseconds answer_wait = default_answer_wait);
    ~IscsiTarget() override;
    IscsiTarget(const IscsiTarget&) = delete;
    IscsiTarget& operator=(const IscsiTarget&) = delete;

    const std::string& name() const { return name_; }
    const std::string& lost() const { return lost_; }

    bool selectable() override { return context_ != nullptr; }
    std::optional<micros> begin(const ScsiCommand& cmd) override;
    std::optional<Completion> finish(const ScsiCommand& cmd, DataPhase& data) override;
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override;
    void bus_reset() override;
    CommandLabel label(const ScsiCommand& cmd) const override;

private:
    // What one forwarded command brought back.
    struct Answer {
        bool arrived = false;
        std::string why_not;  // when it did not
        std::uint8_t status = 0;
        std::size_t bytes_in = 0;  // data-in bytes received
        std::vector<std::uint8_t> sense;
    };

    IscsiTarget(iscsi_context* context, std::string name, int lun, ScsiBus& bus, std::chrono::milliseconds answer_wait);

    Answer forward(const std::uint8_t* cdb, std::size_t cdb_length, int direction, std::vector<std::uint8_t>& data,
                   std::chrono::milliseconds wait);
    Completion lost_command() const;
    Completion made_here(std::uint8_t key, std::uint8_t asc, const std::string& note);
    void give_up(const std::string& why);

    iscsi_context* context_;
    std::string name_;
    int lun_;
    ScsiBus& bus_;
    std::chrono::milliseconds answer_wait_;
    std::string lost_;
    std::vector<std::uint8_t> sense_;
};

}  // namespace bench
