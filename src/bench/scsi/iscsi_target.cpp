#include "bench/scsi/iscsi_target.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bench/drive/commands.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char initiator_name[] = "iqn.2026-12.quorvex.bench:initiator";
constexpr std::size_t inquiry_bytes = 36;
constexpr std::size_t fixed_sense_bytes = 18;
constexpr std::uint8_t illegal_request = 0x05;
constexpr std::uint8_t invalid_command_operation_code = 0x20;
constexpr std::uint8_t lun_not_supported = 0x25;

// The end of one libiscsi call: its callback ran.
struct Call {
    bool done = false;
    int status = 0;
};

void call_done(iscsi_context*, int status, void*, void* private_data)
{
    auto* call = static_cast<Call*>(private_data);
    call->done = true;
    call->status = status;
}

// libiscsi would print PDUs (CDBs with them: the access key of SECURITY
// ACCESS) when its debug variable is set; nothing of it is logged here.
void log_nothing(int, const char*) {}

std::string one_line(const char* text)
{
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\n', ' ');
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

std::string seconds_text(std::chrono::milliseconds wait)
{
    const auto ms = wait.count();
    return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

// libiscsi sends data with writev(), which raises SIGPIPE on a socket the
// unit has closed: held back and dropped while libiscsi works, so that a lost
// connection is a lost command and not the end of the bench.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        const timespec now{};
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE))
            sigtimedwait(&pipe_, nullptr, &now);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
};

// Serves the connection until `call` is done; false with `why` when the
// transport fails or the deadline passes first.
bool serve(iscsi_context* context, const Call& call, Clock::time_point deadline, std::chrono::milliseconds wait,
           std::string& why)
{
    const SigpipeHeld held;
    while (!call.done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            why = "no answer within " + seconds_text(wait);
            return false;
        }
        pollfd fd{iscsi_get_fd(context), short(iscsi_which_events(context)), 0};
        // No events wanted means libiscsi waits for something of its own.
        const int timeout_ms = int(std::min<std::int64_t>(left.count(), fd.events ? 1000 : 100));
        const int ready = fd.events ? ::poll(&fd, 1, timeout_ms) : ::poll(nullptr, 0, timeout_ms);
        if (ready < 0 && errno != EINTR) {
            why = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        // The socket's own error says more than libiscsi's reconnect notice.
        int socket_error = 0;
        socklen_t size = sizeof socket_error;
        if (ready > 0 && (fd.revents & (POLLERR | POLLHUP)) &&
            ::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &socket_error, &size) == 0 && socket_error != 0) {
            why = std::strerror(socket_error);
            return false;
        }
        if (iscsi_service(context, ready > 0 ? fd.revents : 0) < 0) {
            why = one_line(iscsi_get_error(context));
            if (why.empty())
                why = "the connection failed";
            return false;
        }
    }
    // libiscsi's error text may be an earlier one's here: say what the status says.
    switch (call.status) {
    case SCSI_STATUS_CANCELLED: why = "the connection closed"; return false;
    case SCSI_STATUS_ERROR: why = "the transport failed"; return false;
    case SCSI_STATUS_TIMEOUT: why = "libiscsi timed the command out"; return false;
    default: return true;
    }
}

std::string trimmed(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '.');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Vendor, product and revision of standard INQUIRY data.
std::string inquiry_strings(const std::vector<std::uint8_t>& data)
{
    return "vendor \"" + trimmed(&data[8], 8) + "\" product \"" + trimmed(&data[16], 16) + "\" revision \"" +
           trimmed(&data[32], 4) + "\"";
}

std::vector<std::uint8_t> fixed_sense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    std::vector<std::uint8_t> s(fixed_sense_bytes, 0);
    s[0] = 0x70;
    s[2] = key;
    s[7] = std::uint8_t(fixed_sense_bytes - 8);
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Waits, briefly, for a logout before the connection is dropped.
void log_out(iscsi_context* context)
{
    Call call;
    std::string why;
    if (iscsi_logout_async(context, call_done, &call) == 0)
        serve(context, call, Clock::now() + std::chrono::seconds(2), std::chrono::seconds(2), why);
}

}  // namespace

std::unique_ptr<IscsiTarget> IscsiTarget::connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                  std::chrono::milliseconds answer_wait)
{
    // libiscsi's own message would repeat the URL, a password in it too.
    const std::string syntax = "--target wants iscsi://HOST[:PORT]/IQN/LUN";
    if (url.rfind("iscsi://", 0) != 0) {
        error = syntax;
        return nullptr;
    }
    iscsi_context* context = iscsi_create_context(initiator_name);
    if (!context) {
        error = "cannot make an iSCSI context";
        return nullptr;
    }
    iscsi_set_log_level(context, 0);
    iscsi_set_log_fn(context, log_nothing);
    iscsi_url* parsed = iscsi_parse_full_url(context, url.c_str());
    if (!parsed) {
        iscsi_destroy_context(context);
        error = syntax;
        return nullptr;
    }
    const std::string portal = parsed->portal;
    const std::string iqn = parsed->target;
    const int lun = parsed->lun;
    iscsi_destroy_url(parsed);
    const std::string name = "iscsi://" + portal + "/" + iqn + "/" + std::to_string(lun);

    iscsi_set_targetname(context, iqn.c_str());
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(context, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    iscsi_set_noautoreconnect(context, 1);
    iscsi_set_reconnect_max_retries(context, 0);

    std::string why;
    Call connected;
    if (iscsi_connect_async(context, portal.c_str(), call_done, &connected) != 0 ||
        !serve(context, connected, Clock::now() + login_wait, login_wait, why)) {
        error = "cannot connect to " + portal + ": " + (why.empty() ? one_line(iscsi_get_error(context)) : why);
        iscsi_destroy_context(context);
        return nullptr;
    }
    Call logged_in;
    if (iscsi_login_async(context, call_done, &logged_in) != 0 ||
        !serve(context, logged_in, Clock::now() + login_wait, login_wait, why)) {
        // A fresh context: libiscsi's error is the login's own.
        const std::string said = one_line(iscsi_get_error(context));
        error = "cannot log in to " + iqn + " at " + portal + ": " + (said.empty() ? why : said);
        iscsi_destroy_context(context);
        return nullptr;
    }

    std::unique_ptr<IscsiTarget> target(new IscsiTarget(context, name, lun, bus, answer_wait));
    // Who answers: INQUIRY reports no unit attention and leaves it pending,
    // so the first command of the run still sees what a real disk gives.
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, inquiry_bytes, 0};
    std::vector<std::uint8_t> data(inquiry_bytes);
    const Answer answer = target->forward(inquiry, sizeof inquiry, SCSI_XFER_READ, data, login_wait);
    if (!answer.arrived) {
        error = name + ": no answer to INQUIRY: " + answer.why_not;
        return nullptr;
    }
    if (answer.status != 0 || answer.bytes_in < inquiry_bytes || (data[0] >> 5) == 3) {
        error = name + ": no logical unit " + std::to_string(lun) + " there";
        return nullptr;
    }
    bus.attach(id, target.get());
    bus.trace_event(target.get(), "iSCSI target " + name + ": " + inquiry_strings(data));
    return target;
}

IscsiTarget::IscsiTarget(iscsi_context* context, std::string name, int lun, ScsiBus& bus,
                         std::chrono::milliseconds answer_wait)
    : context_(context), name_(std::move(name)), lun_(lun), bus_(bus), answer_wait_(answer_wait)
{
}

IscsiTarget::~IscsiTarget()
{
    if (!context_)
        return;
    log_out(context_);
    iscsi_destroy_context(context_);
}

std::optional<micros> IscsiTarget::begin(const ScsiCommand&)
{
    // The whole exchange happens in finish(); it takes no virtual time.
    return 0;
}

std::optional<Completion> IscsiTarget::finish(const ScsiCommand& cmd, DataPhase& data)
{
    if (!context_)
        return lost_command();
    if (cmd.lun != 0)
        return made_here(illegal_request, lun_not_supported, "made here: only LUN 0 goes to the iSCSI unit");
    const DataTransfer transfer = expected_transfer({cmd.cdb.data(), cmd.cdb_length});
    if (transfer.direction == DataDirection::unknown)
        return made_here(illegal_request, invalid_command_operation_code,
                         "made here: not sent, the command's data direction is not known");

    const std::size_t expected = transfer.bytes;
    std::vector<std::uint8_t> buffer(expected);
    int direction = SCSI_XFER_NONE;
    if (expected == 0) {
        // No bytes expected either way: no data phase at all.
    } else if (transfer.direction == DataDirection::in) {
        direction = SCSI_XFER_READ;
    } else if (transfer.direction == DataDirection::out) {
        direction = SCSI_XFER_WRITE;
        buffer.resize(data.from_initiator(buffer.data(), buffer.size()));
        if (transfer.header_gives_length && buffer.size() == expected) {
            const std::size_t more = std::size_t(buffer[2]) << 8 | buffer[3];
            buffer.resize(expected + more);
            buffer.resize(expected + data.from_initiator(buffer.data() + expected, more));
        }
        if (buffer.empty())
            direction = SCSI_XFER_NONE;
    }

    const Answer answer = forward(cmd.cdb.data(), cmd.cdb_length, direction, buffer, answer_wait_);
    if (!answer.arrived) {
        give_up(answer.why_not);
        return lost_command();
    }
    Completion done;
    done.status = ScsiStatus(answer.status);
    if (direction == SCSI_XFER_READ)
        done.bytes_moved = data.to_initiator(buffer.data(), answer.bytes_in);
    else
        done.bytes_moved = buffer.size();
    sense_ = answer.sense;
    if (cmd.opcode() == 0x12 && answer.status == 0 && answer.bytes_in >= inquiry_bytes)
        done.note = inquiry_strings(buffer);
    return done;
}

IscsiTarget::Answer IscsiTarget::forward(const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                                         std::vector<std::uint8_t>& data, std::chrono::milliseconds wait)
{
    Answer answer;
    std::uint8_t cdb_copy[16] = {};
    std::memcpy(cdb_copy, cdb, std::min(cdb_length, sizeof cdb_copy));
    scsi_task* task = scsi_create_task(int(cdb_length), cdb_copy, direction, int(data.size()));
    if (!task) {
        answer.why_not = "out of memory for a task";
        return answer;
    }
    if (direction == SCSI_XFER_READ && !data.empty())
        scsi_task_add_data_in_buffer(task, int(data.size()), data.data());
    iscsi_data out{data.size(), data.data()};

    Call call;
    if (iscsi_scsi_command_async(context_, lun_, task, call_done, direction == SCSI_XFER_WRITE ? &out : nullptr,
                                 &call) != 0) {
        answer.why_not = one_line(iscsi_get_error(context_));
        scsi_free_scsi_task(task);
        return answer;
    }
    if (!serve(context_, call, Clock::now() + wait, wait, answer.why_not)) {
        // Dropping the connection ends the task before its memory goes.
        give_up(answer.why_not);
        scsi_free_scsi_task(task);
        return answer;
    }
    answer.arrived = true;
    answer.status = std::uint8_t(task->status);
    if (direction == SCSI_XFER_READ) {
        answer.bytes_in = data.size();
        if (task->residual_status == SCSI_RESIDUAL_UNDERFLOW)
            answer.bytes_in -= std::min(answer.bytes_in, task->residual);
    }
    // The sense segment: a two-byte length, then the bytes as the unit sent them.
    if (task->status == SCSI_STATUS_CHECK_CONDITION && task->datain.size >= 2) {
        const std::size_t length = std::size_t(task->datain.data[0]) << 8 | task->datain.data[1];
        const std::size_t n = std::min(length, std::size_t(task->datain.size - 2));
        answer.sense.assign(task->datain.data + 2, task->datain.data + 2 + n);
    }
    scsi_free_scsi_task(task);
    return answer;
}

Completion IscsiTarget::lost_command() const
{
    Completion gone;
    gone.target_gone = true;
    gone.note = "iSCSI: " + lost_;
    return gone;
}

Completion IscsiTarget::made_here(std::uint8_t key, std::uint8_t asc, const std::string& note)
{
    sense_ = fixed_sense(key, asc, 0);
    Completion done;
    done.status = ScsiStatus::check_condition;
    done.note = note;
    return done;
}

std::vector<std::uint8_t> IscsiTarget::request_sense(std::size_t allocation)
{
    std::vector<std::uint8_t> sense = sense_;
    if (sense.size() > allocation)
        sense.resize(allocation);
    return sense;
}

void IscsiTarget::bus_reset()
{
    sense_.clear();
    if (!context_)
        return;
    Call call;
    std::string why;
    if (iscsi_task_mgmt_lun_reset_async(context_, std::uint32_t(lun_), call_done, &call) != 0) {
        give_up("LOGICAL UNIT RESET: " + one_line(iscsi_get_error(context_)));
        return;
    }
    if (!serve(context_, call, Clock::now() + answer_wait_, answer_wait_, why))
        give_up("LOGICAL UNIT RESET: " + why);
}

void IscsiTarget::give_up(const std::string& why)
{
    if (!context_)
        return;
    lost_ = "connection to " + name_ + " lost: " + why;
    iscsi_destroy_context(context_);
    context_ = nullptr;
    bus_.trace_event(this, "iSCSI " + lost_ + "; no reconnect: selection time-outs from now on");
}

CommandLabel IscsiTarget::label(const ScsiCommand& cmd) const { return command_label(cmd); }

}  // namespace bench
