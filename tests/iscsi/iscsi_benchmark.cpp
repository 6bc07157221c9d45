// TEST UNIT READY to a real target (tgtd, started around this program by
// with_tgtd.py) through the whole stack -- the utility's engine, the adapter
// model, the bus and the forwarding target -- against bare libiscsi TEST
// UNIT READY to the same LUN, in the same run, rounds taken in turn.  Prints
// the whole stack's time over the bare transport's as a ratio.
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/rig.h"
#include "console/console.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/status.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 31;
constexpr int commands_per_round = 200;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per command of `commands_per_round` runs of `command`.
template <typename Command>
double time_round(Command command)
{
    const auto start = Clock::now();
    for (int i = 0; i < commands_per_round; ++i)
        command();
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    return took.count() / commands_per_round;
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
    bool bare_failed = false;
    auto bare_test_unit_ready = [&] {
        scsi_task* task = iscsi_testunitready_sync(bare, lun);
        if (!task || task->status != SCSI_STATUS_GOOD)
            bare_failed = true;
        if (task)
            scsi_free_scsi_task(task);
    };

    bench::RigOptions options;
    options.target_url = url;
    bench::Rig rig(options);
    if (!rig.ready()) {
        std::fprintf(stderr, "iscsi_benchmark: %s\n", rig.error().c_str());
        return 1;
    }
    bool stack_failed = false;
    std::vector<double> stack_us, bare_us;
    rig.run([&] {
        initAHA();
        settargID(0);
        set_timeout(120);
        auto stack_test_unit_ready = [&] {
            if (exec6(0, 0, 0, 0, 0, 0) != 0 || get_host_status(19) != 0 || get_targ_status(19) != 0)
                stack_failed = true;
        };
        // The unit attentions pending before the rounds (each session's own
        // and the start-up bus reset's), taken on both sides: three commands
        // each, one more than there are.
        for (int i = 0; i < 3; ++i) {
            stack_failed = bare_failed = false;
            stack_test_unit_ready();
            bare_test_unit_ready();
        }
        stack_failed = bare_failed = false;
        for (int r = 0; r < rounds; ++r) {
            stack_us.push_back(time_round(stack_test_unit_ready));
            bare_us.push_back(time_round(bare_test_unit_ready));
        }
        exitroutine();
    });
    iscsi_logout_sync(bare);
    iscsi_destroy_url(parsed);
    iscsi_destroy_context(bare);
    if (stack_failed || bare_failed || stack_us.size() != std::size_t(rounds)) {
        std::fprintf(stderr, "iscsi_benchmark: a TEST UNIT READY failed (%s)\n",
                     stack_failed ? "whole stack" : "bare libiscsi");
        return 1;
    }

    const double stack = median(stack_us);
    const double transport = median(bare_us);
    std::printf("TEST UNIT READY to tgtd at %s, median of %d rounds of %d:\n", url, rounds, commands_per_round);
    std::printf("  whole stack (utility, adapter model, bus, libiscsi) %8.1f us\n", stack);
    std::printf("  bare libiscsi                                       %8.1f us\n", transport);
    std::printf("  whole stack / bare transport: %.3f (goal: at most 1.050)\n", stack / transport);
    return 0;
}
