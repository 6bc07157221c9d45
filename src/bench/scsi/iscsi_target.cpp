#include "bench/scsi/iscsi_target.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
#include <csignal>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/drive/commands.h"
#include "bench/scsi/sense_format.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Call = IscsiTarget::Call;

constexpr char initiator_name[] = "iqn.2026-12.quorvex.bench:initiator";
constexpr std::size_t inquiry_bytes = 36;
// Room for the longest sense a unit sends (SPC's 252 bytes).
constexpr std::size_t sense_room = 252;
constexpr std::uint8_t illegal_request = 0x05;
constexpr std::uint8_t invalid_command_operation_code = 0x20;
constexpr std::uint8_t lun_not_supported = 0x25;
constexpr std::uint8_t direct_access = 0x00;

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

std::string hex2(unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", value & 0xFF);
    return buf;
}

// The end of a call that failed in transport, in words; empty for a call
// that brought a SCSI status.  (libiscsi's error text may be an earlier
// one's here.)
std::string transport_failure(int status)
{
    switch (status) {
    case SCSI_STATUS_CANCELLED: return "the connection closed";
    case SCSI_STATUS_ERROR: return "the transport failed";
    case SCSI_STATUS_TIMEOUT: return "libiscsi timed the command out";
    default: return {};
    }
}

// One look at the socket, waiting at most `timeout_ms`, and libiscsi's
// service of what it found; false with `why` when the transport failed.
bool pump_context(iscsi_context* context, int timeout_ms, std::string& why)
{
    pollfd fd{iscsi_get_fd(context), short(iscsi_which_events(context)), 0};
    // No events wanted means libiscsi waits for something of its own.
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
    return true;
}

// Serves the connection until `call` is done: the steps of connecting, and
// the last logout.  False with `why` when the transport fails or the
// deadline passes first.
bool wait_for(iscsi_context* context, const Call& call, std::chrono::milliseconds wait, std::string& why)
{
    const auto deadline = Clock::now() + wait;
    while (!call.done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            why = "no answer within " + seconds_text(wait);
            return false;
        }
        if (!pump_context(context, int(std::min<std::int64_t>(left.count(), 100)), why))
            return false;
    }
    why = transport_failure(call.status);
    return why.empty();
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

// The peripheral device type of INQUIRY byte 0, as SPC names it.
std::string device_type(std::uint8_t type)
{
    static const char* const names[] = {
        "direct access",        "sequential access", "printer",          "processor",
        "write-once",           "CD/DVD",            "scanner",          "optical memory",
        "medium changer",       "communications",    nullptr,            nullptr,
        "storage array controller", "enclosure services", "simplified direct access", "optical card",
        nullptr,                "object storage",    "automation/drive interface"};
    const char* name = type < std::size(names) ? names[type] : nullptr;
    if (type == 0x1E)
        name = "well-known logical unit";
    if (type == 0x1F)
        name = "unknown or no device type";
    return "device type " + hex2(type) + (name ? std::string(" (") + name + ")" : std::string());
}

// Sense as the utility reads it, with a remark for the trace when the unit
// sent another format.
std::vector<std::uint8_t> as_fixed(const std::vector<std::uint8_t>& sense, std::string& note)
{
    std::vector<std::uint8_t> fixed = fixed_format_sense(sense);
    if (is_descriptor_sense(sense))
        note = "sense came in descriptor format, response code " + hex2(sense[0] & 0x7F) +
               ", given as fixed format, " + hex2(fixed[0] & 0x7F);
    return fixed;
}

// The sense segment of a CHECK CONDITION: a two-byte length, then the bytes
// as the unit sent them.
std::vector<std::uint8_t> sense_segment(const scsi_task* task)
{
    if (task->datain.size < 2)
        return {};
    const std::size_t length = std::size_t(task->datain.data[0]) << 8 | task->datain.data[1];
    const std::size_t n = std::min(length, std::size_t(task->datain.size - 2));
    return {task->datain.data + 2, task->datain.data + 2 + n};
}

}  // namespace

namespace {

// The URL's USER[%PASSWORD] (iscsi://USER[%PASSWORD]@HOST...), empty without
// one: the authority ends at the first '/'.
std::string user_part(const std::string& url)
{
    const std::string rest = url.rfind("iscsi://", 0) == 0 ? url.substr(8) : url;
    const std::string authority = rest.substr(0, rest.find('/'));
    const std::size_t at = authority.rfind('@');
    return at == std::string::npos ? std::string() : authority.substr(0, at);
}

}  // namespace

bool IscsiTarget::url_has_password(const std::string& url)
{
    return user_part(url).find('%') != std::string::npos;
}

std::unique_ptr<IscsiTarget> IscsiTarget::connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                  std::chrono::milliseconds answer_wait,
                                                  const std::string& chap_password)
{
    // libiscsi's own message would repeat the URL, a password in it too.
    const std::string syntax = "--target wants iscsi://[USER@]HOST[:PORT]/IQN/LUN";
    if (url.rfind("iscsi://", 0) != 0) {
        error = syntax;
        return nullptr;
    }
    // libiscsi writes with writev(), which raises SIGPIPE on a socket the
    // unit closed: the write's error is what tells.
    static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;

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
    // libiscsi keeps a user only when it has a password for it.
    const std::string user = user_part(url).substr(0, user_part(url).find('%'));
    std::memset(parsed->passwd, 0, sizeof parsed->passwd);
    iscsi_destroy_url(parsed);
    // Parsing set the URL's credentials (or LIBISCSI_CHAP_PASSWORD's) on
    // the context; a password given apart goes before both.
    const char* library_password = std::getenv("LIBISCSI_CHAP_PASSWORD");
    const bool given_password = !chap_password.empty() || url_has_password(url) ||
                                (library_password && *library_password && !user.empty());
    if (!chap_password.empty()) {
        if (user.empty()) {
            iscsi_destroy_context(context);
            error = "a CHAP password wants a user name in the URL: iscsi://USER@HOST[:PORT]/IQN/LUN";
            return nullptr;
        }
        iscsi_set_initiator_username_pwd(context, user.c_str(), chap_password.c_str());
    }
    const std::string name = "iscsi://" + portal + "/" + iqn + "/" + std::to_string(lun);

    iscsi_set_targetname(context, iqn.c_str());
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(context, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    iscsi_set_noautoreconnect(context, 1);
    iscsi_set_reconnect_max_retries(context, 0);

    std::string why;
    Call connected;
    if (iscsi_connect_async(context, portal.c_str(), call_done, &connected) != 0 ||
        !wait_for(context, connected, login_wait, why)) {
        error = "cannot connect to " + portal + ": " + (why.empty() ? one_line(iscsi_get_error(context)) : why);
        iscsi_destroy_context(context);
        return nullptr;
    }
    Call logged_in;
    if (iscsi_login_async(context, call_done, &logged_in) != 0 || !wait_for(context, logged_in, login_wait, why)) {
        // A fresh context: libiscsi's error is the login's own.
        const std::string said = one_line(iscsi_get_error(context));
        error = "cannot log in to " + iqn + " at " + portal + ": ";
        if (said.find("Authentication failure") == std::string::npos)
            error += said.empty() ? why : said;
        else if (!given_password)
            error += "the target asks for CHAP; give QUORVEX_CHAP_PASSWORD or --chap-password-file, and the user "
                     "name in the URL: iscsi://USER@HOST[:PORT]/IQN/LUN";
        else
            error += "the target refused the CHAP user name or password";
        iscsi_destroy_context(context);
        return nullptr;
    }

    // Who answers, asked within the login's wait: INQUIRY reports no unit
    // attention and leaves it pending, so the first command of the run still
    // sees what a real disk gives.
    std::unique_ptr<IscsiTarget> target(new IscsiTarget(context, name, lun, bus, answer_wait));
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, inquiry_bytes, 0};
    const Exchange answer = target->own_exchange(inquiry, sizeof inquiry, SCSI_XFER_READ, inquiry_bytes, login_wait);
    if (!answer.answered || answer.lost) {
        error = name + ": no answer to INQUIRY: " + target->lost_;
        return nullptr;
    }
    const std::vector<std::uint8_t>& data = answer.buffer;
    if (answer.status != 0 || answer.bytes_in < inquiry_bytes || (data[0] >> 5) == 3) {
        error = name + ": no logical unit " + std::to_string(lun) + " there";
        return nullptr;
    }
    const std::uint8_t type = data[0] & 0x1F;
    if (type != direct_access || (data[0] >> 5) != 0) {
        error = name + ": " + device_type(type) + ((data[0] >> 5) != 0 ? ", not connected" : "") +
                ": the bench works on a direct-access device (a disk) only";
        return nullptr;
    }
    bus.attach(id, target.get());
    bus.trace_event(target.get(), "iSCSI target " + name + ": " + device_type(type) + " " + inquiry_strings(data));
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
    // A unit that has not answered what is out will not answer a logout
    // either: the connection just closes.
    if (!busy()) {
        Call call;
        std::string why;
        if (iscsi_logout_async(context_, call_done, &call) == 0)
            wait_for(context_, call, std::chrono::seconds(2), why);
    }
    iscsi_destroy_context(context_);
    context_ = nullptr;
    drop_task();
}

pollfd IscsiTarget::watch() const
{
    if (!context_)
        return {-1, 0, 0};
    return {iscsi_get_fd(context_), short(iscsi_which_events(context_)), 0};
}

bool IscsiTarget::pump(std::string& why) { return pump_context(context_, 0, why); }

bool IscsiTarget::serve()
{
    if (!context_)
        return false;
    std::string why;
    if (!pump(why))
        return lose(reset_ ? "LOGICAL UNIT RESET: " + why : why);
    return progress();
}

bool IscsiTarget::lose(const std::string& why)
{
    const bool waiting = command_ && !command_->answered;
    give_up(why);
    if (waiting)
        answered();
    return waiting;
}

void IscsiTarget::answered()
{
    if (!command_ || !command_->own)
        bus_.answered(this);
}

bool IscsiTarget::progress()
{
    if (reset_ && reset_->done) {
        const std::string failed = transport_failure(reset_->status);
        reset_.reset();
        if (!failed.empty())
            return lose("LOGICAL UNIT RESET: " + failed);
        if (command_ && !command_->task && !command_->answered) {
            Exchange& c = *command_;
            const std::array<std::uint8_t, 16> cdb = c.cdb;
            std::vector<std::uint8_t> data = std::move(c.buffer);
            if (!send(c, cdb.data(), c.cdb_length, c.direction, data)) {
                answered();
                return true;
            }
        }
    }
    if (command_ && command_->task && command_->call.done)
        return take_answer();

    const auto now = Clock::now();
    if (reset_ && now >= reset_deadline_)
        return lose("LOGICAL UNIT RESET: no answer within " + seconds_text(answer_wait_));
    // A command has no deadline here: the utility's own time-out ends it,
    // through the adapter's bus reset, as it would end the modelled drive's.
    return false;
}

bool IscsiTarget::take_answer()
{
    Exchange& c = *command_;
    const std::string failed = transport_failure(c.call.status);
    if (!failed.empty())
        return lose(failed);
    scsi_task* task = c.task;
    if (c.fetching_sense) {
        sense_answered(c);
    } else {
        c.status = std::uint8_t(task->status);
        const bool short_answer = task->residual_status == SCSI_RESIDUAL_UNDERFLOW;
        if (c.direction == SCSI_XFER_READ)
            c.bytes_in = c.buffer.size() - (short_answer ? std::min(c.buffer.size(), task->residual) : 0);
        else if (c.direction == SCSI_XFER_WRITE && short_answer)
            c.not_taken = std::min(c.buffer.size(), task->residual);
        if (task->status == SCSI_STATUS_CHECK_CONDITION)
            c.sense = sense_segment(task);
        drop_task();
        if (c.status == SCSI_STATUS_CHECK_CONDITION && c.sense.size() < 8) {
            // The sense went missing: asked for, in the fixed format.
            c.fetching_sense = true;
            const std::uint8_t request_sense[6] = {0x03, 0, 0, 0, std::uint8_t(sense_room), 0};
            std::vector<std::uint8_t> room(sense_room);
            if (!send(c, request_sense, sizeof request_sense, SCSI_XFER_READ, room)) {
                answered();
                return true;
            }
            return false;
        }
    }
    std::string converted;
    if (!c.sense.empty())
        c.sense = as_fixed(c.sense, converted);
    if (!converted.empty())
        c.note += (c.note.empty() ? "" : "; ") + converted;
    c.answered = true;
    answered();
    return true;
}

void IscsiTarget::sense_answered(Exchange& c)
{
    const scsi_task* task = c.task;
    std::size_t got = 0;
    if (task->status == SCSI_STATUS_GOOD) {
        got = c.fetched.size();
        if (task->residual_status == SCSI_RESIDUAL_UNDERFLOW)
            got -= std::min(got, task->residual);
    }
    if (got >= 8) {
        c.sense.assign(c.fetched.begin(), c.fetched.begin() + std::ptrdiff_t(got));
        c.note = "the CHECK CONDITION came without sense: REQUEST SENSE brought it";
    } else {
        c.sense = fixed_format_sense(0, 0, 0);
        c.note = "the CHECK CONDITION came without sense, nor did REQUEST SENSE bring any: given as NO SENSE";
    }
    drop_task();
}

std::optional<micros> IscsiTarget::begin(const ScsiCommand&)
{
    // The command goes out in finish(), where its data are at hand.
    return 0;
}

std::optional<Completion> IscsiTarget::finish(const ScsiCommand& cmd, DataPhase& data)
{
    if (command_ && command_->answered) {
        Exchange c = std::move(*command_);
        command_.reset();
        if (c.lost)
            return lost_command();
        Completion done;
        done.status = ScsiStatus(c.status);
        if (c.direction == SCSI_XFER_READ)
            done.bytes_moved = data.to_initiator(c.buffer.data(), c.bytes_in);
        else
            done.bytes_moved = c.buffer.size() - c.not_taken;
        data.give_back(c.not_taken);
        sense_ = c.sense;
        if (cmd.opcode() == 0x12 && c.status == 0 && c.bytes_in >= inquiry_bytes)
            done.note = inquiry_strings(c.buffer);
        if (!c.note.empty())
            done.note += (done.note.empty() ? "" : "; ") + c.note;
        spare_ = std::move(c.buffer);
        return done;
    }
    Completion later;
    later.answer_later = true;
    if (command_)
        return later;
    if (!context_)
        return lost_command();
    if (cmd.lun != 0)
        return made_here(illegal_request, lun_not_supported, "made here: only LUN 0 goes to the iSCSI unit");
    const DataTransfer transfer = expected_transfer({cmd.cdb.data(), cmd.cdb_length});
    if (transfer.direction == DataDirection::unknown)
        return made_here(illegal_request, invalid_command_operation_code,
                         "made here: not sent, the command's data direction is not known");

    const std::size_t expected = transfer.bytes;
    // The last command's buffer again: no new room to clear each time.
    std::vector<std::uint8_t> buffer = std::move(spare_);
    buffer.resize(expected);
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

    Exchange& c = command_.emplace();
    if (reset_) {
        // Out once the reset is answered, behind it.
        std::copy(cmd.cdb.begin(), cmd.cdb.begin() + cmd.cdb_length, c.cdb.begin());
        c.cdb_length = cmd.cdb_length;
        c.direction = direction;
        c.buffer = std::move(buffer);
        return later;
    }
    if (!send(c, cmd.cdb.data(), cmd.cdb_length, direction, buffer)) {
        command_.reset();
        return lost_command();
    }
    // Out on the wire now, not at the next poll point.
    std::string why;
    if (!pump(why)) {
        give_up(why);
        command_.reset();
        return lost_command();
    }
    return later;
}

bool IscsiTarget::send(Exchange& c, const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                       std::vector<std::uint8_t>& data)
{
    std::copy(cdb, cdb + std::min(cdb_length, c.cdb.size()), c.cdb.begin());
    c.cdb_length = cdb_length;
    c.call = {};
    // REQUEST SENSE's data go to a room of their own: the command's stay.
    std::vector<std::uint8_t>& room = c.fetching_sense ? c.fetched : c.buffer;
    if (!c.fetching_sense)
        c.direction = direction;
    room = std::move(data);
    scsi_task* task = scsi_create_task(int(cdb_length), c.cdb.data(), direction, int(room.size()));
    if (!task) {
        give_up("out of memory for a task");
        c.lost = c.answered = true;
        return false;
    }
    if (direction == SCSI_XFER_READ && !room.empty())
        scsi_task_add_data_in_buffer(task, int(room.size()), room.data());
    iscsi_data out{room.size(), room.data()};
    if (iscsi_scsi_command_async(context_, lun_, task, call_done, direction == SCSI_XFER_WRITE ? &out : nullptr,
                                 &c.call) != 0) {
        scsi_free_scsi_task(task);
        give_up(one_line(iscsi_get_error(context_)));
        c.lost = c.answered = true;
        return false;
    }
    c.task = task;
    return true;
}

IscsiTarget::Exchange IscsiTarget::own_exchange(const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                                                std::size_t bytes, std::chrono::milliseconds wait)
{
    std::vector<std::uint8_t> room(bytes);
    const auto deadline = Clock::now() + wait;
    command_.emplace().own = true;
    if (send(*command_, cdb, cdb_length, direction, room))
        while (busy()) {
            std::string why;
            if (progress() || !busy())
                break;
            if (Clock::now() >= deadline)
                give_up("no answer within " + seconds_text(wait));
            else if (!pump_context(context_, 100, why))
                give_up(why);
        }
    Exchange answer = std::move(*command_);
    command_.reset();
    return answer;
}

void IscsiTarget::drop_task()
{
    if (command_ && command_->task) {
        scsi_free_scsi_task(command_->task);
        command_->task = nullptr;
    }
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
    sense_ = fixed_format_sense(key, asc, 0);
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
    if (command_) {
        // Abandoned: libiscsi forgets it, and an answer that still comes is
        // dropped.
        if (context_ && command_->task)
            iscsi_scsi_cancel_task(context_, command_->task);
        drop_task();
        command_.reset();
    }
    if (!context_ || reset_)
        return;
    reset_.emplace();
    reset_deadline_ = Clock::now() + answer_wait_;
    if (iscsi_task_mgmt_lun_reset_async(context_, std::uint32_t(lun_), call_done, &*reset_) != 0) {
        give_up("LOGICAL UNIT RESET: " + one_line(iscsi_get_error(context_)));
        return;
    }
    std::string why;
    if (!pump(why))
        give_up("LOGICAL UNIT RESET: " + why);
}

void IscsiTarget::give_up(const std::string& why)
{
    if (!context_)
        return;
    lost_ = "connection to " + name_ + " lost: " + why;
    // Ends what is out (its callback runs) before the task's memory goes.
    iscsi_destroy_context(context_);
    context_ = nullptr;
    reset_.reset();
    drop_task();
    if (command_ && !command_->answered)
        command_->lost = command_->answered = true;
    bus_.trace_event(this, "iSCSI " + lost_ + "; no reconnect: selection time-outs from now on");
}

CommandLabel IscsiTarget::label(const ScsiCommand& cmd) const { return command_label(cmd); }

}  // namespace bench
