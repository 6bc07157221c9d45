// The utility's drive operations on the whole bench: the modelled adapter
// and a KORVA drive whose image a test may prepare, with faults and a trace.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/drive/factory.h"
#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/made_rig.h"
#include "bench/pc/key_names.h"
#include "bench/rig.h"
#include "buffers/buffers.h"
#include "drive/completion.h"
#include "hostadapter/commands.h"
#include "utility/adapter_rig.h"
#include "utility/after_drive_selection.h"
#include "utility/scratch_image.h"
#include "utility/utility_globals.h"

namespace bench {

// Types one key each time the program waits for one, so that no key is
// waiting while a command runs (the engine would take it as an abort).
class AnswersOperator : public Operator {
public:
    explicit AnswersOperator(const std::string& keys)
    {
        std::string why;
        EXPECT_TRUE(parse_keys(keys, keys_, why)) << why;
    }
    bool attend(Rig&) override { return false; }
    void key_wait(Rig& rig) override
    {
        if (next_ == keys_.size())
            rig.stop(BenchExit::key_after_last_step, "the program waited for a key after the last one typed");
        rig.pc().keyboard().type(keys_[next_++]);
    }

private:
    std::vector<std::uint16_t> keys_;
    std::size_t next_ = 0;
};

struct DriveRig {
    // `prepare` may change the factory-fresh image before the drive opens it.
    explicit DriveRig(const std::vector<std::string>& faults = {}, const std::function<void(DriveImage&)>& prepare = nullptr,
                      FactoryOptions factory = {})
    {
        image_path = scratch_image();
        DriveImage image = factory_image(factory);
        if (prepare)
            prepare(image);
        std::string error;
        EXPECT_TRUE(save_image(image_path, image, error)) << error;
        RigOptions o;
        o.drive_image = image_path;
        for (const std::string& text : faults)
            EXPECT_TRUE(parse_fault(text, o.faults.emplace_back(), error)) << error;
        o.trace_path = image_path + ".trace";
        rig = made_rig(o);
    }
    ~DriveRig()
    {
        rig.reset();
        std::filesystem::remove(image_path);
        std::filesystem::remove(image_path + ".trace");
    }
    // Runs body as the utility does after drive selection: adapter ready,
    // target 0, the 120-second time-out, the mode known (busyflag 1) and the
    // drive's power-up unit attention taken.  `answers` are typed one at a
    // time, each when the program waits for a key.
    ProgramEnd run(const std::function<void()>& body, const std::string& answers = {})
    {
        AnswersOperator typist(answers);
        rig->set_operator(&typist);
        const ProgramEnd end = rig->run([&] {
            reset_adapter_library_globals();
            EXPECT_EQ(start_as_after_drive_selection(), 0);
            body();
        });
        rig->set_operator(nullptr);
        return end;
    }
    const std::string& transcript() { return rig->pc().video().transcript(); }
    std::string trace()
    {
        // The trace is renamed into place only when the bench ends; during
        // the test it is the temporary file, flushed as each run ends.
        std::ifstream f(rig->trace_file());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The image as the drive left it.
    DriveImage image()
    {
        DriveImage i;
        std::string error;
        EXPECT_TRUE(load_image(image_path, i, error)) << error;
        return i;
    }

    std::string image_path;
    std::unique_ptr<Rig> rig;
};

inline std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace bench
