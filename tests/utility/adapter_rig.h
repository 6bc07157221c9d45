// The host adapter driver on the modelled PC: the bench's adapter, and a
// scripted target standing in for the drive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "bench/made_rig.h"
#include "bench/rig.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"
#include "hostadapter/status.h"
#include "utility/utility_globals.h"

namespace bench {

// What the target does with one command.
struct TargetReply {
    ScsiStatus status = ScsiStatus::good;
    std::vector<std::uint8_t> data_in;  // sent to the initiator
    std::vector<std::uint8_t> sense;    // for REQUEST SENSE after a CHECK CONDITION
    micros duration_us = 2 * us_per_ms;
    bool never_completes = false;
    std::function<void()> on_begin;
    bool resets_bus = false;  // the target resets the bus at the command's end
};

class ScriptedTarget : public ScsiTarget {
public:
    explicit ScriptedTarget(ScsiBus& bus) : bus_(bus) {}

    TargetReply reply;
    // The reply for the n-th command (from 0); `reply` when not set.
    std::function<TargetReply(std::size_t n)> reply_for;

    std::vector<ScsiCommand> commands;
    int resets = 0;

    bool selectable() override { return true; }
    std::optional<micros> begin(const ScsiCommand& cmd) override
    {
        current_ = reply_for ? reply_for(commands.size()) : reply;
        commands.push_back(cmd);
        if (current_.on_begin)
            current_.on_begin();
        if (current_.never_completes)
            return std::nullopt;
        return current_.duration_us;
    }
    std::optional<Completion> finish(const ScsiCommand&, DataPhase& data) override
    {
        if (current_.resets_bus) {
            bus_.reset(false);
            return std::nullopt;
        }
        Completion c{current_.status, 0};
        if (!current_.data_in.empty())
            c.bytes_moved = data.to_initiator(current_.data_in.data(), current_.data_in.size());
        return c;
    }
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override
    {
        std::vector<std::uint8_t> s = current_.sense;
        if (s.size() > allocation)
            s.resize(allocation);
        return s;
    }
    void bus_reset() override { ++resets; }

private:
    ScsiBus& bus_;
    TargetReply current_;
};

// Runs `body` as the PC's program after a successful initAHA; `keys` are
// waiting from the start.
inline ProgramEnd run_with_adapter(Rig& rig, const std::function<void()>& body, const std::string& keys = {})
{
    return rig.run(
        [&] {
            reset_utility_globals();
            const int16_t init = initAHA();
            EXPECT_EQ(init, 0) << "initAHA";
            if (init == 0)
                body();
        },
        keys);
}

// One bench for a program run: the adapter as jumpered by
// default and a scripted target at ID 0.
struct AdapterBench {
    AdapterBench() { rig.scsi().attach(0, &target); }
    ProgramEnd run(const std::function<void()>& body, const std::string& keys = {})
    {
        return run_with_adapter(rig, body, keys);
    }
    micros now_us() { return rig.pc().scheduler().now_us(); }

    std::unique_ptr<Rig> made = made_rig({});
    Rig& rig = *made;
    ScriptedTarget target{rig.scsi()};
};

}  // namespace bench
