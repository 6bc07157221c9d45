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
#include <random>

#include "bench/scsi/command_set.h"
#include "bench/scsi/sense_codes.h"
#include "bench/scsi/sense_format.h"
#include "bench/scsi/sense_names.h"
#include "bench/scsi/unit_answer.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Call = IscsiTarget::Call;

constexpr char initiator_name[] = "iqn.2026-12.quorvex.bench:initiator";
constexpr std::size_t inquiry_bytes = 36;
// Room for the longest sense a unit sends (SPC's 252 bytes).
constexpr std::size_t sense_room = 252;
constexpr std::uint8_t direct_access = 0x00;
constexpr int reservation_conflict = 0x18;
// A unit reports its unit attentions one command at a time.
constexpr int attentions_taken = 4;
// The bench's own commands at the end: a unit that does not answer them soon
// will not.
constexpr std::chrono::seconds release_wait{2};
// A command given this soon after the unit's last answer was read goes out
// without a look at the socket first (see finish()).
constexpr std::chrono::milliseconds just_answered{1};

// PERSISTENT RESERVE OUT: its service actions, the exclusive-access type and
// the 24-byte parameter list (reservation key, service action key).
constexpr std::uint8_t persistent_reserve_out = 0x5F;
constexpr std::uint8_t pr_reserve = 0x01;
constexpr std::uint8_t pr_release = 0x02;
constexpr std::uint8_t pr_register_and_ignore = 0x06;
constexpr std::uint8_t exclusive_access = 0x03;
constexpr std::size_t pr_parameters = 24;
constexpr std::uint8_t reserve6 = 0x16;
constexpr std::uint8_t release6 = 0x17;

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

// libiscsi's service of the events found on its socket; false with `why`
// (the bench's words) and `detail` (libiscsi's, may be empty) when the
// transport failed.
bool service_context(iscsi_context* context, short revents, std::string& why, std::string& detail)
{
    // The socket's own error says more than libiscsi's reconnect notice.
    int socket_error = 0;
    socklen_t size = sizeof socket_error;
    if ((revents & (POLLERR | POLLHUP)) &&
        ::getsockopt(iscsi_get_fd(context), SOL_SOCKET, SO_ERROR, &socket_error, &size) == 0 && socket_error != 0) {
        why = std::string("the connection failed: ") + std::strerror(socket_error);
        return false;
    }
    if (iscsi_service(context, revents) < 0) {
        detail = one_line(iscsi_get_error(context));
        // libiscsi's way of saying the socket ended.
        why = detail.find("reconnect") != std::string::npos || (revents & POLLHUP) ? "the target closed the connection"
                                                                                  : "the connection failed";
        return false;
    }
    return true;
}

// One look at the socket, waiting at most `timeout_ms`, and libiscsi's
// service of what it found, as service_context().
bool pump_context(iscsi_context* context, int timeout_ms, std::string& why, std::string& detail)
{
    pollfd fd{iscsi_get_fd(context), short(iscsi_which_events(context)), 0};
    // No events wanted means libiscsi waits for something of its own.
    const int ready = fd.events ? ::poll(&fd, 1, timeout_ms) : ::poll(nullptr, 0, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        why = std::string("poll: ") + std::strerror(errno);
        return false;
    }
    return service_context(context, ready > 0 ? fd.revents : 0, why, detail);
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
        std::string detail;
        if (!pump_context(context, int(std::min<std::int64_t>(left.count(), 100)), why, detail)) {
            if (!detail.empty())
                why = detail;
            return false;
        }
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

// A sense's key, ASC and ASCQ and their names, for a trace line.
std::string sense_words(const std::vector<std::uint8_t>& sense)
{
    const std::optional<Sense> named = fixed_sense_condition(sense);
    if (!named)
        return "sense none";
    char text[24];
    std::snprintf(text, sizeof text, "sense=%02X/%02X/%02X", named->key, named->asc, named->ascq);
    return text + std::string(" (") + sense_name(*named) + ")";
}

AnswerDirection answer_direction(int direction)
{
    return direction == SCSI_XFER_READ    ? AnswerDirection::in
           : direction == SCSI_XFER_WRITE ? AnswerDirection::out
                                          : AnswerDirection::none;
}

// A PERSISTENT RESERVE OUT with the key and the service action key.
std::vector<std::uint8_t> pr_parameter_list(std::uint64_t key, std::uint64_t service_action_key)
{
    std::vector<std::uint8_t> list(pr_parameters);
    for (int i = 0; i < 8; ++i) {
        list[std::size_t(i)] = std::uint8_t(key >> (56 - 8 * i));
        list[std::size_t(8 + i)] = std::uint8_t(service_action_key >> (56 - 8 * i));
    }
    return list;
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

namespace {

// Where a URL leads: the target's portal and name, the unit, the CHAP user.
struct Place {
    std::string portal, iqn, user;
    int lun = 0;
};

// A parsed URL, its password wiped before libiscsi frees it (with the
// context it was parsed in still there).
struct UrlFree {
    void operator()(iscsi_url* url) const
    {
        std::memset(url->passwd, 0, sizeof url->passwd);
        iscsi_destroy_url(url);
    }
};

// A context for `url`, not yet connected: its credentials set (a password
// given apart goes before the URL's and LIBISCSI_CHAP_PASSWORD's), the
// session identity `isid`.  Null with `error` when the URL does not parse.
IscsiContext make_context(const std::string& url, const std::string& chap_password, std::uint32_t isid, Place& place,
                          std::string& error)
{
    // libiscsi's own message would repeat the URL, a password in it too.
    const std::string syntax = "--target wants iscsi://[USER@]HOST[:PORT]/IQN/LUN";
    if (url.rfind("iscsi://", 0) != 0) {
        error = syntax;
        return nullptr;
    }
    IscsiContext context(iscsi_create_context(initiator_name));
    if (!context) {
        error = "cannot make an iSCSI context";
        return nullptr;
    }
    iscsi_context* c = context.get();
    iscsi_set_log_level(c, 0);
    iscsi_set_log_fn(c, log_nothing);
    {
        const std::unique_ptr<iscsi_url, UrlFree> parsed(iscsi_parse_full_url(c, url.c_str()));
        if (!parsed) {
            error = syntax;
            return nullptr;
        }
        place.portal = parsed->portal;
        place.iqn = parsed->target;
        place.lun = parsed->lun;
    }
    // libiscsi keeps a user only when it has a password for it.
    place.user = user_part(url).substr(0, user_part(url).find('%'));
    if (!chap_password.empty()) {
        if (place.user.empty()) {
            error = "a CHAP password wants a user name in the URL: iscsi://USER@HOST[:PORT]/IQN/LUN";
            return nullptr;
        }
        iscsi_set_initiator_username_pwd(c, place.user.c_str(), chap_password.c_str());
    }
    iscsi_set_targetname(c, place.iqn.c_str());
    iscsi_set_session_type(c, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(c, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    iscsi_set_noautoreconnect(c, 1);
    iscsi_set_reconnect_max_retries(c, 0);
    // The same identity in every login of the run: the same I_T nexus, the
    // unit's registration and reservation still the bench's.
    iscsi_set_isid_random(c, isid & 0xFFFFFF, isid >> 24);
    return context;
}

// A context for `url`, connected and logged in within login_wait; nothing,
// with `error` saying why (a login refused for want of CHAP apart from a
// password refused).
IscsiContext logged_in(const std::string& url, const std::string& chap_password, std::uint32_t isid, Place& place,
                       std::string& error)
{
    IscsiContext context = make_context(url, chap_password, isid, place, error);
    if (!context)
        return nullptr;
    iscsi_context* c = context.get();
    std::string why;
    Call connected;
    if (iscsi_connect_async(c, place.portal.c_str(), call_done, &connected) != 0 ||
        !wait_for(c, connected, IscsiTarget::login_wait, why)) {
        error = "cannot connect to " + place.portal + ": " + (why.empty() ? one_line(iscsi_get_error(c)) : why);
        return nullptr;
    }
    Call logged_in;
    if (iscsi_login_async(c, call_done, &logged_in) == 0 && wait_for(c, logged_in, IscsiTarget::login_wait, why))
        return context;
    // A fresh context: libiscsi's error is the login's own.
    const std::string said = one_line(iscsi_get_error(c));
    const char* library_password = std::getenv("LIBISCSI_CHAP_PASSWORD");
    const bool given_password = !chap_password.empty() || IscsiTarget::url_has_password(url) ||
                                (library_password && *library_password && !place.user.empty());
    error = "cannot log in to " + place.iqn + " at " + place.portal + ": ";
    if (said.find("Authentication failure") == std::string::npos)
        error += said.empty() ? why : said;
    else if (!given_password)
        error += "the target asks for CHAP; give QUORVEX_CHAP_PASSWORD or --chap-password-file, and the user "
                 "name in the URL: iscsi://USER@HOST[:PORT]/IQN/LUN";
    else
        error += "the target refused the CHAP user name or password";
    return nullptr;
}

}  // namespace

void IscsiContextFree::operator()(iscsi_context* context) const { iscsi_destroy_context(context); }
void ScsiTaskFree::operator()(scsi_task* task) const { scsi_free_scsi_task(task); }

bool IscsiTarget::url_has_password(const std::string& url)
{
    return user_part(url).find('%') != std::string::npos;
}

std::unique_ptr<IscsiTarget> IscsiTarget::connect(const std::string& url, ScsiBus& bus, int id, std::string& error,
                                                  const Settings& settings)
{
    // libiscsi writes with writev(), which raises SIGPIPE on a socket the
    // unit closed: the write's error is what tells.
    static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;

    std::random_device random;
    const std::uint32_t isid = random();
    Place place;
    IscsiContext context = logged_in(url, settings.chap_password, isid, place, error);
    if (!context)
        return nullptr;
    const std::string name = "iscsi://" + place.portal + "/" + place.iqn + "/" + std::to_string(place.lun);
    std::unique_ptr<IscsiTarget> target(new IscsiTarget(std::move(context), url, name, place.lun, bus, settings, isid));
    std::string unit;
    if (!target->inquire(unit, error))
        return nullptr;
    bus.attach(id, target.get());
    bus.trace_event(target.get(), "iSCSI target " + name + ": " + unit);
    if (!settings.share && !target->take_unit(error)) {
        target.reset();
        bus.attach(id, nullptr);
        return nullptr;
    }
    return target;
}

// Who answers, asked within the login's wait: INQUIRY reports no unit
// attention and leaves it pending, so the first command of the run still
// sees what a real disk gives.
bool IscsiTarget::inquire(std::string& unit, std::string& error)
{
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, inquiry_bytes, 0};
    const Exchange answer =
        own_exchange(inquiry, sizeof inquiry, SCSI_XFER_READ, std::vector<std::uint8_t>(inquiry_bytes), login_wait);
    if (!answer.answered || answer.lost) {
        error = name_ + ": no answer to INQUIRY: " + lost_;
        return false;
    }
    const std::vector<std::uint8_t>& data = answer.buffer;
    if (answer.status != 0 || answer.bytes_in < inquiry_bytes || (data[0] >> 5) == 3) {
        error = name_ + ": no logical unit " + std::to_string(lun_) + " there";
        return false;
    }
    const std::uint8_t type = data[0] & 0x1F;
    if (type != direct_access || (data[0] >> 5) != 0) {
        error = name_ + ": " + device_type(type) + ((data[0] >> 5) != 0 ? ", not connected" : "") +
                ": the bench works on a direct-access device (a disk) only";
        return false;
    }
    unit = device_type(type) + " " + inquiry_strings(data);
    return true;
}

IscsiTarget::IscsiTarget(IscsiContext context, std::string url, std::string name, int lun, ScsiBus& bus,
                         const Settings& settings, std::uint32_t isid)
    : context_(std::move(context)), url_(std::move(url)), name_(std::move(name)), lun_(lun), bus_(bus), settings_(settings),
      isid_(isid), key_(0)
{
    std::random_device random;
    while (key_ == 0)
        key_ = std::uint64_t(random()) << 32 | random();
}

IscsiTarget::~IscsiTarget() { close(); }

void IscsiTarget::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (login_) {
        login_.reset();
        context_.reset();
    }
    // A connection the bench lost, to a unit it holds: one login more to
    // let the unit go, if it still answers.
    if (!context_ && reservation_ != Reservation::none) {
        Place place;
        std::string ignored;
        context_ = make_context(url_, settings_.chap_password, isid_, place, ignored);
        Call connected, logged_in;
        if (context_ && (iscsi_connect_async(context_.get(), place.portal.c_str(), call_done, &connected) != 0 ||
                         !wait_for(context_.get(), connected, release_wait, ignored) ||
                         iscsi_login_async(context_.get(), call_done, &logged_in) != 0 ||
                         !wait_for(context_.get(), logged_in, release_wait, ignored)))
            context_.reset();
    }
    if (!context_)
        return;
    // What is out is abandoned; the unit is asked to let go all the same,
    // briefly: one that has not answered may not answer that either.
    if (command_ && command_->task)
        iscsi_scsi_cancel_task(context_.get(), command_->task.get());
    drop_task();
    command_.reset();
    reset_.reset();
    release_unit();
    if (context_) {
        Call call;
        std::string why;
        if (iscsi_logout_async(context_.get(), call_done, &call) == 0)
            wait_for(context_.get(), call, release_wait, why);
        context_.reset();
    }
    drop_task();
}

std::string IscsiTarget::when(Clock::time_point t) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(t - started_).count());
    return text;
}

bool IscsiTarget::take_unit(std::string& error)
{
    // What waits to go out waits on: these go before it.
    std::optional<Exchange> waiting = std::move(command_);
    command_.reset();
    const auto put_back = [&](bool taken) {
        command_ = std::move(waiting);
        return taken;
    };
    const auto in_use = [&] {
        error = "unit " + name_ + " in use by another initiator";
        return put_back(false);
    };
    const auto illegal = [](const Exchange& e) {
        return e.status == SCSI_STATUS_CHECK_CONDITION && e.sense.size() >= 3 &&
               (e.sense[2] & 0x0F) == sense_key::illegal_request;
    };
    // A unit that refuses both ways is worked on as it is, and the trace says so.
    const auto unreserved = [&](const Exchange& e) {
        bus_.trace_event(this, "iSCSI the unit takes no reservation (" +
                                   (e.status == SCSI_STATUS_CHECK_CONDITION ? "check condition " + sense_words(e.sense)
                                                                            : "status " + hex2(e.status)) +
                                   "): other initiators may use it meanwhile");
        return put_back(true);
    };
    const auto lost = [&] {
        error = name_ + ": the unit could not be reserved: " + lost_;
        return put_back(false);
    };

    const std::uint8_t register_cdb[10] = {persistent_reserve_out, pr_register_and_ignore, 0, 0, 0, 0, 0, 0,
                                           std::uint8_t(pr_parameters), 0};
    const Exchange a = own_command("PERSISTENT RESERVE OUT, REGISTER AND IGNORE EXISTING KEY", register_cdb,
                                   sizeof register_cdb, SCSI_XFER_WRITE, pr_parameter_list(0, key_), login_wait);
    if (a.lost)
        return lost();
    if (a.status == reservation_conflict)
        return in_use();
    if (a.status == SCSI_STATUS_GOOD) {
        reservation_ = Reservation::persistent;
        const std::uint8_t reserve_cdb[10] = {persistent_reserve_out, pr_reserve, exclusive_access, 0, 0, 0, 0, 0,
                                              std::uint8_t(pr_parameters), 0};
        const Exchange r = own_command("PERSISTENT RESERVE OUT, RESERVE (exclusive access)", reserve_cdb,
                                       sizeof reserve_cdb, SCSI_XFER_WRITE, pr_parameter_list(key_, 0), login_wait);
        if (r.lost)
            return lost();
        if (r.status == SCSI_STATUS_GOOD)
            return put_back(true);
        // Registered, not holding: the key goes again.
        release_unit();
        return r.status == reservation_conflict ? in_use() : unreserved(r);
    }
    if (!illegal(a))
        return unreserved(a);
    const std::uint8_t reserve_cdb[6] = {reserve6, 0, 0, 0, 0, 0};
    const Exchange r = own_command("RESERVE(6)", reserve_cdb, sizeof reserve_cdb, SCSI_XFER_NONE, {}, login_wait);
    if (r.lost)
        return lost();
    if (r.status == reservation_conflict)
        return in_use();
    if (r.status != SCSI_STATUS_GOOD)
        return unreserved(r);
    reservation_ = Reservation::reserve6;
    return put_back(true);
}

void IscsiTarget::release_unit()
{
    const Reservation held = reservation_;
    reservation_ = Reservation::none;
    if (held == Reservation::reserve6) {
        const std::uint8_t cdb[6] = {release6, 0, 0, 0, 0, 0};
        own_command("RELEASE(6)", cdb, sizeof cdb, SCSI_XFER_NONE, {}, release_wait);
    } else if (held == Reservation::persistent) {
        const std::uint8_t release_cdb[10] = {persistent_reserve_out, pr_release, exclusive_access, 0, 0, 0, 0, 0,
                                              std::uint8_t(pr_parameters), 0};
        if (own_command("PERSISTENT RESERVE OUT, RELEASE", release_cdb, sizeof release_cdb, SCSI_XFER_WRITE,
                        pr_parameter_list(key_, 0), release_wait)
                .lost)
            return;
        const std::uint8_t register_cdb[10] = {persistent_reserve_out, pr_register_and_ignore, 0, 0, 0, 0, 0, 0,
                                               std::uint8_t(pr_parameters), 0};
        own_command("PERSISTENT RESERVE OUT, REGISTER AND IGNORE EXISTING KEY (key 0: unregister)", register_cdb,
                    sizeof register_cdb, SCSI_XFER_WRITE, pr_parameter_list(0, 0), release_wait);
    }
}

IscsiTarget::Exchange IscsiTarget::own_command(const char* what, const std::uint8_t* cdb, std::size_t cdb_length,
                                               int direction, std::vector<std::uint8_t> data,
                                               std::chrono::milliseconds wait)
{
    for (int attentions = 0;; ++attentions) {
        Exchange a = own_exchange(cdb, cdb_length, direction, data, wait);
        std::string outcome = a.lost                              ? "lost: " + lost_
                              : a.status == 0                     ? std::string("good")
                              : a.status == reservation_conflict ? std::string("reservation conflict")
                              : a.status == 0x02                  ? "check condition " + sense_words(a.sense)
                                                                  : "status " + hex2(a.status);
        const bool attention = !a.lost && a.status == 0x02 && a.sense.size() >= 3 &&
                               (a.sense[2] & 0x0F) == sense_key::unit_attention && attentions < attentions_taken;
        if (attention)
            outcome += "; the unit attention kept for the utility's next command";
        bus_.trace_event(this, std::string("iSCSI the bench's own command ") + what + ": " + outcome);
        if (!attention)
            return a;
        held_.push_back(a.sense);
    }
}

IscsiTarget::Exchange IscsiTarget::own_exchange(const std::uint8_t* cdb, std::size_t cdb_length, int direction,
                                                std::vector<std::uint8_t> data, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    command_.emplace().own = true;
    if (!context_) {
        command_->lost = command_->answered = true;
    } else if (send(*command_, cdb, cdb_length, direction, data)) {
        while (busy()) {
            std::string why, detail;
            if (progress() || !busy())
                break;
            if (Clock::now() >= deadline)
                give_up("no answer within " + seconds_text(wait));
            else if (!pump_context(context_.get(), 100, why, detail))
                give_up(why, detail);
        }
    }
    Exchange answer = std::move(*command_);
    command_.reset();
    return answer;
}

pollfd IscsiTarget::watch() const
{
    if (!context_)
        return {-1, 0, 0};
    return {iscsi_get_fd(context_.get()), short(iscsi_which_events(context_.get())), 0};
}

bool IscsiTarget::pump(std::string& why, std::string& detail) { return pump_context(context_.get(), 0, why, detail); }

bool IscsiTarget::serve()
{
    if (!context_)
        return false;
    std::string why, detail;
    return served(pump(why, detail) && send_queued(why, detail), why, detail);
}

bool IscsiTarget::serve(short revents)
{
    if (!context_)
        return false;
    std::string why, detail;
    return served(service_context(context_.get(), revents, why, detail) && send_queued(why, detail), why, detail);
}

bool IscsiTarget::send_queued(std::string& why, std::string& detail)
{
    // What a PDU that came in queued (the data an R2T asks for, the answer
    // to a ping) goes out now, not after one more look at the socket: a
    // socket that cannot take it yet keeps it queued.  Not while connecting:
    // there POLLOUT is how the connection's end is told.
    if (!context_ || login_ || !(iscsi_which_events(context_.get()) & POLLOUT))
        return true;
    return service_context(context_.get(), POLLOUT, why, detail);
}

bool IscsiTarget::served(bool serviced, const std::string& why, const std::string& detail)
{
    if (!serviced) {
        if (login_) {
            const std::string failed = "the connection failed: ";
            return login_failed(why.rfind(failed, 0) == 0 ? "the target cannot be reached: " + why.substr(failed.size())
                                                          : why,
                                detail);
        }
        return lose(reset_ ? "LOGICAL UNIT RESET: " + why : why, detail);
    }
    return progress();
}

bool IscsiTarget::lose(const std::string& why, const std::string& detail)
{
    const bool waiting = command_ && !command_->answered;
    give_up(why, detail);
    if (waiting)
        answered();
    return waiting;
}

void IscsiTarget::answered()
{
    if (!command_ || !command_->own)
        bus_.answered(this);
}

bool IscsiTarget::send_waiting()
{
    if (!command_ || command_->task || command_->answered)
        return false;
    Exchange& c = *command_;
    if (give_held_attention(c)) {
        answered();
        return true;
    }
    const std::array<std::uint8_t, 16> cdb = c.cdb;
    std::vector<std::uint8_t> data = std::move(c.buffer);
    if (!send(c, cdb.data(), c.cdb_length, c.direction, data)) {
        answered();
        return true;
    }
    return false;
}

bool IscsiTarget::progress()
{
    if (login_)
        return login_progress();
    if (reset_ && reset_->done) {
        const std::string failed = transport_failure(reset_->status);
        reset_.reset();
        if (!failed.empty())
            return lose("LOGICAL UNIT RESET: " + failed);
        if (send_waiting())
            return true;
    }
    if (command_ && command_->task && command_->call.done)
        return take_answer();
    if (reset_ && Clock::now() >= reset_deadline_)
        return lose("LOGICAL UNIT RESET: no answer within " + seconds_text(settings_.answer_wait));
    // A command has no deadline here: the utility's own time-out ends it,
    // through the adapter's bus reset, as it would end the modelled drive's.
    return false;
}

bool IscsiTarget::start_login()
{
    Place place;
    std::string error;
    context_ = make_context(url_, settings_.chap_password, isid_, place, error);
    bus_.trace_event(this, "iSCSI logging in again to " + name_ + " for the next command");
    if (!context_) {
        login_didnt(error, {});
        return false;
    }
    Login& l = login_.emplace();
    l.deadline = Clock::now() + login_wait;
    if (iscsi_connect_async(context_.get(), place.portal.c_str(), call_done, &l.connected) != 0) {
        login_didnt("the target cannot be reached", one_line(iscsi_get_error(context_.get())));
        return false;
    }
    return true;
}

bool IscsiTarget::login_progress()
{
    Login& l = *login_;
    if (l.connected.done && !l.logging_in) {
        if (l.connected.status != 0)
            return login_failed("the target cannot be reached", one_line(iscsi_get_error(context_.get())));
        l.logging_in = true;
        if (iscsi_login_async(context_.get(), call_done, &l.logged_in) != 0)
            return login_failed("the login failed", one_line(iscsi_get_error(context_.get())));
    }
    if (l.logging_in && l.logged_in.done) {
        if (l.logged_in.status != 0)
            return login_failed("the target refused the login", one_line(iscsi_get_error(context_.get())));
        login_.reset();
        const std::string was_lost = lost_;
        lost_.clear();
        bus_.trace_event(this, "iSCSI logged in again to " + name_);
        const bool retake = reservation_ != Reservation::none;
        reservation_ = Reservation::none;
        std::string error;
        if (retake && !take_unit(error)) {
            if (context_)
                give_up(error);
            if (command_ && !command_->answered)
                command_->lost = command_->answered = true;
            answered();
            return true;
        }
        if (drops_.empty())
            drops_.push_back(was_lost);
        drops_.back() += "; logged in again at " + when(Clock::now()) + (retake ? ", the unit reserved again" : "");
        return send_waiting();
    }
    if (Clock::now() >= l.deadline)
        return login_failed("no answer within " + seconds_text(login_wait), {});
    return false;
}

void IscsiTarget::login_didnt(const std::string& why, const std::string& detail)
{
    login_.reset();
    context_.reset();
    const std::string tried = "logging in again failed at " + when(Clock::now()) + ": " + why;
    const std::size_t cut = lost_.find("; logging in again failed");
    lost_ = lost_.substr(0, cut) + "; " + tried;
    if (drops_.empty())
        drops_.emplace_back();
    drops_.back() = lost_;
    bus_.trace_event(this, "iSCSI " + tried + (detail.empty() ? "" : " (libiscsi: " + detail + ")") +
                               "; the command sees a selection time-out, the next one tries again");
}

bool IscsiTarget::login_failed(const std::string& why, const std::string& detail)
{
    login_didnt(why, detail);
    const bool waiting = command_ && !command_->answered;
    if (waiting) {
        command_->lost = command_->answered = true;
        answered();
    }
    return waiting;
}

bool IscsiTarget::take_answer()
{
    Exchange& c = *command_;
    const std::string failed = transport_failure(c.call.status);
    if (!failed.empty())
        return lose(failed);
    const scsi_task* task = c.task.get();
    if (c.fetching_sense) {
        sense_answered(c);
    } else {
        UnitAnswer raw;
        raw.status = task->status;
        raw.underflow = task->residual_status == SCSI_RESIDUAL_UNDERFLOW;
        raw.residual = task->residual;
        raw.segment = task->datain.data;
        raw.segment_size = task->datain.data && task->datain.size > 0 ? std::size_t(task->datain.size) : 0;
        TakenAnswer taken = take_unit_answer(raw, answer_direction(c.direction), c.data_bytes());
        c.status = taken.status;
        c.bytes_in = taken.bytes_in;
        c.not_taken = taken.not_taken;
        c.sense = std::move(taken.sense);
        if (!taken.note.empty())
            c.note = taken.note;
        drop_task();
        if (c.status == SCSI_STATUS_CHECK_CONDITION && c.sense.empty()) {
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
    c.answered = true;
    answer_read_ = Clock::now();
    answered();
    return true;
}

void IscsiTarget::sense_answered(Exchange& c)
{
    const scsi_task* task = c.task.get();
    std::size_t got = 0;
    if (task->status == SCSI_STATUS_GOOD) {
        got = c.fetched.size();
        if (task->residual_status == SCSI_RESIDUAL_UNDERFLOW)
            got -= std::min(got, task->residual);
    }
    if (got >= 8) {
        std::string converted;
        c.sense = fixed_sense_as_sent({c.fetched.begin(), c.fetched.begin() + std::ptrdiff_t(got)}, converted);
        c.note = "the CHECK CONDITION came without sense: REQUEST SENSE brought it";
        if (!converted.empty())
            c.note += "; " + converted;
    } else {
        c.sense = fixed_sense(sense::no_sense);
        c.note = "the CHECK CONDITION came without sense, nor did REQUEST SENSE bring any: given as NO SENSE";
    }
    drop_task();
}

bool IscsiTarget::give_held_attention(Exchange& c)
{
    // INQUIRY and REQUEST SENSE leave a unit attention pending.
    if (held_.empty() || c.own || c.cdb[0] == 0x12 || c.cdb[0] == 0x03)
        return false;
    c.status = SCSI_STATUS_CHECK_CONDITION;
    c.sense = held_.front();
    held_.pop_front();
    c.bytes_in = 0;
    c.not_taken = c.direction == SCSI_XFER_WRITE ? c.data_bytes() : 0;
    c.note = "not sent: the unit attention the unit gave the bench's own command";
    c.answered = true;
    return true;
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
        done.bytes_moved = hand_over(answer_direction(c.direction), c.buffer.data(), c.data_bytes(), c.bytes_in,
                                     c.not_taken, data);
        sense_ = std::move(c.sense);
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
    if (cmd.lun != 0)
        return made_here(sense::lun_not_supported, "made here: only LUN 0 goes to the iSCSI unit");
    const DataTransfer transfer = expected_transfer({cmd.cdb.data(), cmd.cdb_length});
    if (transfer.direction == DataDirection::unknown)
        return made_here(sense::invalid_command_operation_code,
                         "made here: not sent, the command's data direction is not known");

    const std::size_t expected = transfer.bytes;
    // The last command's buffer again: no new room to clear each time.
    std::vector<std::uint8_t> buffer = std::move(spare_);
    int direction = SCSI_XFER_NONE;
    // Data out that lie in one piece go from there, not copied: a 64 KB
    // WRITE BUFFER is sent as the utility's buffer holds it.
    const std::uint8_t* in_place = nullptr;
    if (expected > 0 && transfer.direction == DataDirection::out && !transfer.header_gives_length)
        in_place = data.from_initiator_in_place(expected);
    buffer.resize(in_place ? 0 : expected);
    if (expected == 0) {
        // No bytes expected either way: no data phase at all.
    } else if (transfer.direction == DataDirection::in) {
        direction = SCSI_XFER_READ;
    } else if (in_place) {
        direction = SCSI_XFER_WRITE;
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
    std::copy(cmd.cdb.begin(), cmd.cdb.begin() + cmd.cdb_length, c.cdb.begin());
    c.cdb_length = cmd.cdb_length;
    c.direction = direction;
    c.buffer = std::move(buffer);
    c.in_place = in_place;
    c.in_place_bytes = in_place ? expected : 0;
    if (give_held_attention(c))
        return finish(cmd, data);
    // A connection that dropped is logged in again first; the command goes
    // out behind that, or behind a reset.
    if (!context_ && !start_login()) {
        command_.reset();
        return lost_command();
    }
    if (login_ || reset_)
        return later;
    std::vector<std::uint8_t> out = std::move(c.buffer);
    if (!send(c, cmd.cdb.data(), cmd.cdb_length, direction, out)) {
        command_.reset();
        return lost_command();
    }
    // Out on the wire now, not at the next poll point.  Right after the last
    // answer it is written without a look at the socket first: what the unit
    // sent since then (a ping, its end) is read by the wait for this answer.
    std::string why, detail;
    const bool right_after = Clock::now() - answer_read_ < just_answered;
    if (!(right_after ? service_context(context_.get(), POLLOUT, why, detail) : pump(why, detail))) {
        give_up(why, detail);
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
    const bool in_place = !c.fetching_sense && c.in_place;
    const std::size_t bytes = in_place ? c.in_place_bytes : room.size();
    ScsiTask task(scsi_create_task(int(cdb_length), c.cdb.data(), direction, int(bytes)));
    if (!task) {
        give_up("out of memory for a task");
        c.lost = c.answered = true;
        return false;
    }
    if (direction == SCSI_XFER_READ && !room.empty())
        scsi_task_add_data_in_buffer(task.get(), int(room.size()), room.data());
    // libiscsi sends data out from where they lie and writes none of them.
    iscsi_data out{bytes, in_place ? const_cast<std::uint8_t*>(c.in_place) : room.data()};
    if (iscsi_scsi_command_async(context_.get(), lun_, task.get(), call_done,
                                 direction == SCSI_XFER_WRITE ? &out : nullptr, &c.call) != 0) {
        task.reset();
        give_up("the command could not be sent", one_line(iscsi_get_error(context_.get())));
        c.lost = c.answered = true;
        return false;
    }
    c.task = std::move(task);
    return true;
}

void IscsiTarget::drop_task()
{
    if (command_)
        command_->task.reset();
}

Completion IscsiTarget::lost_command() const
{
    Completion gone;
    gone.target_gone = true;
    gone.note = "iSCSI: " + lost_;
    return gone;
}

Completion IscsiTarget::made_here(const Sense& condition, const std::string& note)
{
    sense_ = fixed_sense(condition);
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
            iscsi_scsi_cancel_task(context_.get(), command_->task.get());
        drop_task();
        command_.reset();
    }
    if (!context_ || reset_ || login_)
        return;
    reset_.emplace();
    reset_deadline_ = Clock::now() + settings_.answer_wait;
    if (iscsi_task_mgmt_lun_reset_async(context_.get(), std::uint32_t(lun_), call_done, &*reset_) != 0) {
        give_up("LOGICAL UNIT RESET: the reset could not be sent", one_line(iscsi_get_error(context_.get())));
        return;
    }
    std::string why, detail;
    if (!pump(why, detail))
        give_up("LOGICAL UNIT RESET: " + why, detail);
}

void IscsiTarget::give_up(const std::string& why, const std::string& detail)
{
    if (!context_)
        return;
    lost_ = "connection to " + name_ + " lost at " + when(Clock::now()) + ": " + why;
    drops_.push_back(lost_);
    // Ends what is out (its callback runs) before the task's memory goes.
    context_.reset();
    reset_.reset();
    login_.reset();
    drop_task();
    if (command_ && !command_->answered)
        command_->lost = command_->answered = true;
    bus_.trace_event(this, "iSCSI " + lost_ + (detail.empty() ? "" : " (libiscsi: " + detail + ")") +
                               "; the next command logs in again");
}

CommandLabel IscsiTarget::label(const ScsiCommand& cmd) const { return command_label(cmd); }

}  // namespace bench
