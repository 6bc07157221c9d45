#include "bench/front/bench_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>

namespace bench {

namespace {

// The utility runs every drive command under this time-out; the status line
// shows a command's elapsed time against it.
constexpr int command_timeout_s = 120;

const std::string drive_keys = "F12 power  F10 quit";
const std::string real_target_keys = "F10 quit";
const std::string break_hint = "  Ctrl-\\ = Break";
const std::string key_aborts = "key pressed: the command is aborted";
const std::string power_hint = "F12 = power";

// The utility's questions that ask the operator to cycle the drive's power:
// one is up while the utility waits for a key with its text the last it
// wrote.  The boxes ("Cycle power to force SPIN-UP of drive", "... reread of
// EEProm") end with their text line, a row of stars and the box prompt.
const std::string power_prompt = "power drive on again,\n and hit a key when drive is ready";
const std::string box_end = "\nEnter any key to continue or [ESC]  to Exit: ";
const std::string box_asks_power = "Cycle power to force ";

bool ends_with(const std::string& t, const std::string& end)
{
    return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
}

bool power_box_up(Rig& rig)
{
    if (!rig.awaiting_key())
        return false;
    const std::string& t = rig.pc().video().transcript();
    if (ends_with(t, power_prompt))
        return true;
    if (!ends_with(t, box_end))
        return false;
    // The box's last two lines before the prompt: its text, then the stars.
    const std::size_t stars_end = t.size() - box_end.size();
    const std::size_t stars = t.rfind('\n', stars_end - 1);
    if (stars == std::string::npos || stars + 1 == stars_end ||
        t.find_first_not_of('*', stars + 1) < stars_end)
        return false;
    const std::size_t text = stars == 0 ? std::string::npos : t.rfind('\n', stars - 1);
    return t.find(box_asks_power, text == std::string::npos ? 0 : text + 1) < stars;
}

// The drive's state, long and brief.
std::pair<std::string, std::string> drive_state(const StatusFacts& facts)
{
    if (!facts.notice.empty())
        return {facts.notice, facts.notice};
    if (!facts.host_trouble.empty())
        return {facts.host_trouble, "image not written"};
    if (!facts.real_target.empty()) {
        if (facts.logging_in)
            return {"real target, logging in again", "logging in"};
        if (facts.connection_lost)
            return {"real target, connection lost", "lost"};
        return {"real target", "real"};
    }
    if (!facts.drive)
        return {};
    const KorvaDrive::Status& st = *facts.drive;
    if (!st.powered)
        return {"power off", "power off"};
    const std::string mode = st.ram_mode ? "RAM" : "ROM";
    if (facts.power_cycled) {
        const std::string motion = st.spinning ? "spinning up" : "stopped";
        return {"power off > on, " + mode + " mode, " + motion, "off > on, " + mode + ", " + motion};
    }
    const std::string motion = st.spinning ? "spinning" : "stopped";
    return {"power on, " + mode + " mode, " + motion, mode + ", " + motion};
}

std::string one_decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

void StatusLine::notice(const std::string& text)
{
    notice_ = text;
    notice_until_ = Clock::now() + showing_time;
    power_cycled_until_ = {};
}

void StatusLine::power_cycled()
{
    power_cycled_until_ = Clock::now() + showing_time;
    // Ends a notice still showing; drive_state tests the notice first, so it would otherwise hide
    // the power cycle.
    notice_until_ = {};
}

// Leaves the other two deadlines alone: this message takes the command's place, not the drive
// state's, so both can show together.
void StatusLine::key_during_command() { key_aborted_until_ = Clock::now() + showing_time; }

std::string StatusLine::text(Rig& rig, int width) const
{
    // One reading of the clock serves all three comparisons. A deadline reset to {} counts as
    // passed.
    const auto now = Clock::now();
    StatusFacts facts = status_facts(rig);
    facts.power_cycled = now < power_cycled_until_;
    facts.key_aborted = now < key_aborted_until_;
    if (now < notice_until_)
        facts.notice = notice_;
    return status_line(facts, width);
}

std::optional<micros> StatusLine::next_change_us() const
{
    const auto now = Clock::now();
    const auto end = std::max({notice_until_, power_cycled_until_, key_aborted_until_});
    if (end <= now)
        return std::nullopt;
    // The cast drops the fraction of a microsecond, so one is added to keep a wait of this length
    // from ending just before the deadline: 2.5 us left gives 3.
    return std::chrono::duration_cast<std::chrono::microseconds>(end - now).count() + 1;
}

StatusFacts status_facts(Rig& rig)
{
    StatusFacts facts;
    if (KorvaDrive* drive = rig.drive()) {
        facts.image = std::filesystem::path(drive->image_path()).filename().string();
        facts.snapshot = rig.options().snapshot;
        facts.drive = drive->status();
        // "korva.drive cannot be written: ...": the name is on the line already.
        facts.host_trouble = drive->host_trouble();
        if (facts.host_trouble.rfind(drive->image_path() + " ", 0) == 0)
            facts.host_trouble.erase(0, drive->image_path().size() + 1);
    } else if (IscsiTarget* target = rig.real_target()) {
        facts.real_target = target->name();
        facts.connection_lost = !target->lost().empty();
        facts.logging_in = target->logging_in();
    }
    if (rig.drive() && power_box_up(rig))
        facts.command = power_hint;
    if (Aha1540* adapter = rig.adapter())
        if (const auto busy = adapter->in_flight()) {
            const micros elapsed_us = rig.pc().scheduler().now_us() - busy->started_us;
            facts.command = std::string(scsi_command_name(busy->command)) + " " +
                            one_decimal(double(elapsed_us) / double(us_per_s)) + " s / " +
                            std::to_string(command_timeout_s) + " s";
        }
    return facts;
}

std::string status_line(const StatusFacts& facts, int width)
{
    const std::string name = facts.drive ? facts.image + (facts.snapshot ? " (snapshot)" : "")
                             : !facts.real_target.empty() ? facts.real_target
                                                          : "no drive";
    const std::string& keys = facts.real_target.empty() ? drive_keys : real_target_keys;
    const auto [state, brief_state] = drive_state(facts);
    // Builds one candidate line, or nothing when it does not fit and `cut` is false. With `cut`,
    // the left part is shortened and the keys on the right stay whole.
    auto compose = [&](const std::string& label, const std::string& shown_state, bool hint,
                       bool cut) -> std::optional<std::string> {
        std::string left = " " + label;
        if (!shown_state.empty())
            left += ": " + shown_state;
        left += "  " + (facts.key_aborted ? key_aborts : facts.command);
        const std::string right = keys + (hint ? break_hint : "") + " ";
        // Keeps at least two blanks between the halves. At width 80 with the drive keys, the right
        // part takes 36 characters with the Break hint and 20 without, leaving 42 or 58 for the
        // left. Signed arithmetic lets a narrow width give a negative room instead of wrapping.
        const int room = width - 2 - int(right.size());
        if (int(left.size()) > room) {
            if (!cut || room < 1)
                return std::nullopt;
            left.resize(std::size_t(room));
        }
        return left + std::string(std::size_t(width) - left.size() - right.size(), ' ') + right;
    };
    // The fullest form that fits: the long drive state goes first, then the
    // Ctrl-Break hint, then the image's name; at last the line is cut.
    for (const auto& [label, shown_state, hint] :
         {std::tuple{name, state, true}, std::tuple{name, brief_state, true}, std::tuple{name, state, false},
          std::tuple{name, brief_state, false}, std::tuple{std::string("drive"), brief_state, false}}) {
        if (auto line = compose(label, shown_state, hint, false))
            return *line;
    }
    if (auto line = compose("drive", brief_state, false, true))
        return *line;
    // Reached when the keys leave no room for even one character on the left, which for the drive
    // keys means a width of 22 or less. The max keeps a negative width from becoming a huge
    // length.
    return (" " + facts.command + "  " + keys).substr(0, std::size_t(std::max(width, 0)));
}

std::vector<std::string> small_terminal_notice(int cols, int rows, std::size_t held)
{
    const std::string waiting = "Keys typed now wait until the page shows";
    return {
        "QUORVEX bench: the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) + ";",
        "the PC's screen needs 80 x 25",
        "(80 x 26 with the bench status line).",
        "Enlarge the window, or F10 to quit.",
        held == 0 ? waiting + "." : waiting + ": " + std::to_string(held) + " held.",
    };
}

std::string ending_line(const ProgramEnd& end)
{
    // `what` is used only when the program did not exit by itself; otherwise the exit status
    // decides, and zero is left unmentioned.
    if (!end.exited)
        return "quorvex: " + end.what;
    if (end.status != 0)
        return "quorvex: the program ended with exit status " + std::to_string(end.status);
    return "quorvex: the program ended";
}

}  // namespace bench
