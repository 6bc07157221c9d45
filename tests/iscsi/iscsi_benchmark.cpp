// Commands to a real target (tgtd, started around this program by
// with_tgtd.py) through the whole stack -- the utility's engine, the adapter
// model, the bus and the forwarding target, served at the bench's poll points
// -- against the same commands through bare libiscsi to the same LUN, in the
// same run: a TEST UNIT READY round trip and a 64 KB WRITE BUFFER.  Rounds
// alternate which side goes first.  Prints, per command, each side's median
// time and its spread (the middle half of the rounds), the whole stack's
// overhead in microseconds and as a ratio, and whether that meets the goal:
// at most 5 % or 5 us over bare libiscsi, whichever is larger.
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/rig.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"

namespace {

using Clock = std::chrono::steady_clock;

// Thousands of short rounds: the machine's load comes and goes within a
// round, and the median of each side's rounds leaves it out.
constexpr int rounds = 2001;
constexpr int commands_per_round = 10;
constexpr double goal_ratio = 1.05;
constexpr double goal_us = 5.0;
// WRITE BUFFER, mode 05h (download microcode), 64 KB: tgt refuses the mode
// with CHECK CONDITION after taking the data, the same on both sides.
constexpr std::uint8_t write_buffer[10] = {0x3B, 0x05, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0};
constexpr std::size_t write_buffer_bytes = 0x10000;

struct Spread {
    double median, low, high;  // the median and the middle half's ends
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() / 4], v[v.size() * 3 / 4]};
}

// Microseconds per command of `commands_per_round` runs of `command`.
double time_round(const std::function<void()>& command)
{
    const auto start = Clock::now();
    for (int i = 0; i < commands_per_round; ++i)
        command();
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    return took.count() / commands_per_round;
}

struct Measured {
    const char* name;
    std::function<void()> stack, bare;
    std::vector<double> stack_us, bare_us;
};

// Each round runs both sides, the first one taking turns.
void measure(Measured& m, int round)
{
    if (round % 2 == 0) {
        m.stack_us.push_back(time_round(m.stack));
        m.bare_us.push_back(time_round(m.bare));
    } else {
        m.bare_us.push_back(time_round(m.bare));
        m.stack_us.push_back(time_round(m.stack));
    }
}

void report(const Measured& m)
{
    const Spread stack = spread(m.stack_us), bare = spread(m.bare_us);
    const double over_us = stack.median - bare.median;
    const double allowed_us = std::max(bare.median * (goal_ratio - 1), goal_us);
    const bool met = over_us <= allowed_us;
    std::printf("%s, median of %d rounds of %d (middle half of the rounds):\n", m.name, rounds, commands_per_round);
    std::printf("  whole stack (utility, adapter model, bus, libiscsi) %8.1f us  (%.1f-%.1f)\n", stack.median,
                stack.low, stack.high);
    std::printf("  bare libiscsi                                       %8.1f us  (%.1f-%.1f)\n", bare.median, bare.low,
                bare.high);
    std::printf("  overhead %+.1f us, ratio %.3f; goal: at most %+.1f us (5 %% or 5 us, whichever is larger): %s\n",
                over_us, stack.median / bare.median, allowed_us, met ? "met" : "NOT MET");
}

}  // namespace

int main()
{
    const char* url = std::getenv("QUORVEX_TARGET");
    if (!url) {
        std::fprintf(stderr, "iscsi_benchmark: no QUORVEX_TARGET; run it under tests/iscsi/with_tgtd.py\n");
        return 2;
    }

    iscsi_context* bare = iscsi_create_context("iqn.2026-12.quorvex.bench:bare");
    iscsi_url* parsed = bare ? iscsi_parse_full_url(bare, url) : nullptr;
    if (!parsed) {
        std::fprintf(stderr, "iscsi_benchmark: bad URL\n");
        return 2;
    }
    iscsi_set_targetname(bare, parsed->target);
    iscsi_set_session_type(bare, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(bare, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    if (iscsi_full_connect_sync(bare, parsed->portal, parsed->lun) != 0) {
        std::fprintf(stderr, "iscsi_benchmark: bare libiscsi cannot connect: %s\n", iscsi_get_error(bare));
        return 1;
    }
    const int lun = parsed->lun;
    std::string failed;
    std::vector<std::uint8_t> bare_data(write_buffer_bytes, 0xA5);
    auto bare_command = [&](const std::uint8_t* cdb, std::size_t length, std::vector<std::uint8_t>* out,
                            int want_status) {
        iscsi_data data{out ? out->size() : 0, out ? out->data() : nullptr};
        std::uint8_t cdb_copy[16] = {};
        std::memcpy(cdb_copy, cdb, length);
        scsi_task* task = scsi_create_task(int(length), cdb_copy, out ? SCSI_XFER_WRITE : SCSI_XFER_NONE,
                                           int(data.size));
        if (!task || !iscsi_scsi_command_sync(bare, lun, task, out ? &data : nullptr) || task->status != want_status)
            failed = "bare libiscsi";
        if (task)
            scsi_free_scsi_task(task);
    };

    bench::RigOptions options;
    options.target_url = url;
    // Bare libiscsi shares the unit.
    options.share = true;
    std::string error;
    const std::unique_ptr<bench::Rig> made = bench::Rig::make(options, error);
    if (!made) {
        std::fprintf(stderr, "iscsi_benchmark: %s\n", error.c_str());
        return 1;
    }
    bench::Rig& rig = *made;
    const std::uint8_t test_unit_ready[6] = {};
    Measured tur{"TEST UNIT READY round trip",
                 [&] {
                     if (exec6(0, 0, 0, 0, 0, 0) != 0 || get_host_status(19) != 0 || get_targ_status(19) != 0)
                         failed = "whole stack";
                 },
                 [&] { bare_command(test_unit_ready, sizeof test_unit_ready, nullptr, SCSI_STATUS_GOOD); },
                 {},
                 {}};
    Measured wb{"64 KB WRITE BUFFER",
                [&] {
                    const auto& c = write_buffer;
                    if (exec10(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]) != 0 ||
                        get_host_status(19) != 0 || get_targ_status(19) != SCSI_STATUS_CHECK_CONDITION)
                        failed = "whole stack";
                },
                [&] { bare_command(write_buffer, sizeof write_buffer, &bare_data, SCSI_STATUS_CHECK_CONDITION); },
                {},
                {}};
    rig.run([&] {
        initAHA();
        settargID(0);
        set_timeout(120);
        setbuffer('A');
        setbufferstart(0);
        // The unit attentions pending before the rounds (each session's own
        // and the start-up bus reset's), taken on both sides: three commands
        // each, one more than there are.
        for (int i = 0; i < 3; ++i) {
            exec6(0, 0, 0, 0, 0, 0);
            scsi_task* task = iscsi_testunitready_sync(bare, lun);
            if (task)
                scsi_free_scsi_task(task);
        }
        for (int r = 0; r < rounds && failed.empty(); ++r) {
            measure(tur, r);
            measure(wb, r);
        }
        exitroutine();
    });
    iscsi_logout_sync(bare);
    iscsi_destroy_url(parsed);
    iscsi_destroy_context(bare);
    if (!failed.empty() || tur.stack_us.size() != std::size_t(rounds)) {
        std::fprintf(stderr, "iscsi_benchmark: a command failed (%s)\n", failed.empty() ? "?" : failed.c_str());
        return 1;
    }
    std::printf("Commands to tgtd at %s\n", url);
    // A goal not met is reported, not a failure: figures taken on a loaded
    // machine are read by a person.
    report(tur);
    report(wb);
    return 0;
}
