// A command line's long options as getopt_long reads them: each option is
// taken as --name VALUE, --name=VALUE or any unambiguous abbreviation of its
// name, and an argument refused is described for the program's own message.
// Options begin with "--"; every other argument (also "-P330" and "-") is an
// argument, and "--" ends the options.  Where the table has "help", "-h"
// among the options is --help too.
//
//   LongOptions reader(args, table, order)   args[0] is the program's or the
//                                            command's name
//   reader.next()        the key of the next option; LongOptions::argument
//                        (OptionOrder::in_order only: the next argument, in
//                        value()); LongOptions::refused (why in refusal(),
//                        option(), candidates()); LongOptions::end
//   reader.value()       the option's value, or the argument
//   reader.rest()        with stop_at_argument, after end: the index of the
//                        first argument the options left
#pragma once

#include <getopt.h>

#include <span>
#include <string>
#include <vector>

namespace bench {

struct LongOption {
    const char* name;  // without the leading "--"
    bool takes_value;
    int key;  // what next() returns for it: any value but end, argument and refused
};

enum class OptionOrder {
    stop_at_argument,  // the first argument and all after it are left to the caller
    in_order,          // arguments come back between the options, in the order typed
};

enum class OptionRefusal { unknown, ambiguous, needs_value, takes_no_value };

class LongOptions {
public:
    static constexpr int end = -1;
    static constexpr int argument = -2;
    static constexpr int refused = -3;

    LongOptions(std::vector<std::string> args, std::span<const LongOption> table, OptionOrder order);

    int next();
    const std::string& value() const { return value_; }
    int rest() const { return rest_; }

    OptionRefusal refusal() const { return refusal_; }
    // "--drive" for an option known but given wrongly; "--dirve=x" as typed
    // for one unknown or ambiguous.
    const std::string& option() const { return option_; }
    // The options an ambiguous abbreviation could mean: "--drive, --drive-id".
    std::string candidates() const;

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::span<const LongOption> table_;
    OptionOrder order_;
    std::string optstring_;
    std::vector<::option> options_;
    bool options_ended_ = false;
    int rest_ = 1;
    int help_key_ = end;  // "-h": the key of the table's "help", if it has one
    std::string value_;
    OptionRefusal refusal_ = OptionRefusal::unknown;
    std::string option_;
    std::vector<const LongOption*> matches_;

    int refuse(int at, bool value_missing);
};

}  // namespace bench
