// A rig for a test, as the options ask for it: one that cannot be built
// fails the test where it is made, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bench/rig.h"

namespace bench {

inline std::unique_ptr<Rig> made_rig(RigOptions options)
{
    std::string error;
    std::unique_ptr<Rig> rig = Rig::make(std::move(options), error);
    EXPECT_TRUE(rig) << error;
    return rig;
}

}  // namespace bench
