// The words the three programs take, printed from the tables they read their
// command lines with, one "CATEGORY WORD" a line, for the tests that hold the
// bash completions and the manual pages to them:
//   quorvex-option --drive=              a bench option (= : it takes a value)
//   fault-key op=                        a key of the fault notation
//   fault-value:do corrupt-each          a word a key's value may be
//   drive-command jumper                 a quorvex-drive command
//   drive-option:create --spin-up=       one of its options
//   drive-value:create:--spin-up customer   a word an option takes
//   drive-value:jumper:FILE on           a word the argument after FILE takes
//   campaign-fault-kind bus reset        a kind quorvex-campaign --faults takes
//   campaign-policy giving-up            a policy --policy takes
#include <cstdio>
#include <string>

#include "bench/campaign/fault_kinds.h"
#include "bench/campaign/prompts.h"
#include "bench/drive/faults.h"
#include "bench/launcher/launcher_options.h"
#include "bench/tools/drive_tool.h"

namespace {

void say(const std::string& category, const std::string& word) { std::printf("%s %s\n", category.c_str(), word.c_str()); }

}  // namespace

int main()
{
    for (const bench::LongOption& o : bench::launcher_option_table())
        say("quorvex-option", std::string("--") + o.name + (o.takes_value ? "=" : ""));
    for (const bench::FaultKeyWords& k : bench::fault_notation()) {
        say("fault-key", std::string(k.key) + "=");
        for (const std::string& w : k.words)
            say(std::string("fault-value:") + k.key, w);
    }
    for (const bench::ToolCommandWords& c : bench::drive_tool_words()) {
        say("drive-command", c.name);
        for (const std::string& o : c.options)
            say("drive-option:" + c.name, o);
        for (const auto& [what, words] : c.values)
            for (const std::string& w : words)
                say("drive-value:" + c.name + ":" + what, w);
    }
    for (const bench::campaign::FaultKind& k : bench::campaign::fault_kinds())
        say("campaign-fault-kind", k.name);
    for (bench::campaign::Policy p : bench::campaign::all_policies)
        say("campaign-policy", bench::campaign::policy_name(p));
    say("campaign-policy", "all");
    return 0;
}
