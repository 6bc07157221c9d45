// Bench scripts: one step a line, '#' starts a comment line.
//
//   expect TEXT     wait until TEXT appears after the previous match
//   send KEYS       type KEYS now
//   line TEXT       type TEXT and Enter
//   wait SECONDS    let that much time pass with no key
//   power-cycle     switch the drive off and on
//   screen FILE     write the visible page now
// TEXT and KEYS are the rest of the line after one blank; double quotes keep
// blanks at their ends (a quote left open is an error).  In TEXT, \n \a \t
// \" \\ are escapes.  A wait may not pass the virtual-time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/pc/scheduler.h"

namespace bench {

struct ScriptStep {
    enum class Kind { expect, send, line, wait, power_cycle, screen };
    Kind kind = Kind::expect;
    std::string text;                 // expect: what to find; screen: the file
    std::vector<std::uint16_t> keys;  // send, line
    micros wait_us = 0;
    int line_number = 0;
};

bool parse_script(const std::string& source, std::vector<ScriptStep>& steps, std::string& error);
bool load_script(const std::string& path, std::vector<ScriptStep>& steps, std::string& error);

}  // namespace bench
