// The bench's own text on the terminal: the status line under the page (the
// drive image and the drive's state, or a real target's name and whether its
// connection holds; the SCSI command in flight and the bench keys, in the
// fullest form that fits), the notice shown in the page's place
// when the terminal is too small, and the line saying why the bench ended.
//
//   StatusLine           the status line's text now; what it shows for a
//                        while (host time: a person reads it): a notice, the
//                        drive coming up after F12, or that a key typed while
//                        a command ran aborts it
//   status_facts(rig)          the image, the drive's state (or the real
//                              target) and the command in flight with its
//                              time against the time-out; while the utility
//                              waits at one of its power-cycle boxes, the key
//                              that cycles the power
//   status_line(facts, width)  exactly `width` characters (80 or more)
//
//   small_terminal_notice(cols, rows, held)   its lines, centred by the caller;
//                              `held` keys typed meanwhile wait for the page
//   ending_line(end)           "quorvex: " and why the bench ended
//
// Just after F12 the drive's state reads "power off > on, ROM mode, spinning
// up" (or "stopped" when the spindle stays still); a notice takes the drive
// state's place while it shows.  A real target's power is not the bench's:
// its status line offers no F12.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/drive/korva_drive.h"
#include "bench/rig.h"

namespace bench {

struct StatusFacts {
    std::string image;                        // the image's file name; empty with no drive
    bool snapshot = false;                    // the image is never changed (--snapshot)
    std::string host_trouble;                 // why the image cannot be written; empty while it can
    std::optional<KorvaDrive::Status> drive;  // empty with no drive
    std::string real_target;                  // a real target's name in the drive's place; empty for none
    bool connection_lost = false;             // the real target's connection is down
    bool logging_in = false;                  // the real target is being logged in again after a drop
    bool power_cycled = false;                // F12 moments ago
    bool key_aborted = false;                 // a key typed during a command moments ago
    std::string notice;                       // a one-off notice; empty for none
    std::string command = "idle";             // the command in flight and its time
};

class StatusLine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto showing_time = std::chrono::seconds(5);

    void notice(const std::string& text);
    void power_cycled();
    // A key went to the PC while a command ran: the utility aborts the command.
    void key_during_command();
    std::string text(Rig& rig, int width) const;
    // How long until what shows for a while runs out; none when nothing does.
    std::optional<micros> next_change_us() const;

private:
    std::string notice_;
    Clock::time_point notice_until_{};
    Clock::time_point power_cycled_until_{};
    Clock::time_point key_aborted_until_{};
};

StatusFacts status_facts(Rig& rig);
std::string status_line(const StatusFacts& facts, int width);
std::vector<std::string> small_terminal_notice(int cols, int rows, std::size_t held);
std::string ending_line(const ProgramEnd& end);

}  // namespace bench
