// The utility's questions as a campaign's operator knows them: one table of
// prompt texts, each with what each policy answers.
//
//   Policy               careful: saves, retries up to a bound, refuses the
//                        questions that name a loss; hurried: the default or
//                        Y to everything (retries bounded too, so that a fault
//                        on every command still ends); giving-up: N to every
//                        retry, otherwise as careful
//   parse_policy(text)   "careful", "hurried", "giving-up"
//   prompt_table()       the rows, longest texts first where one holds another
#pragma once

#include <optional>
#include <span>
#include <string>

namespace bench::campaign {

enum class Policy { careful, hurried, giving_up };
constexpr Policy all_policies[] = {Policy::careful, Policy::hurried, Policy::giving_up};

std::optional<Policy> parse_policy(const std::string& text);
const char* policy_name(Policy policy);

enum class PromptKind {
    fixed,      // the same keys every time
    file_name,  // a file-name prompt: as fixed (but for a variant's operator)
    menu,       // the command prompt: the action's letter once, then E
    retry,      // a retry question: Y while the policy's bound lasts, then N
    retry_key,  // "another key to try again": a key while the bound lasts, then Escape
    // the careful operator's Y only when the run it reruns showed `recalls`
    // (what a technician who saw that run knows); otherwise as fixed
    recalled,
};

struct PromptRow {
    const char* text;  // as the transcript shows it
    PromptKind kind;
    // KEYS notation, for fixed rows; retry_key rows type `careful` to try again
    const char* careful;
    const char* hurried;
    const char* giving_up;
    bool names_loss;  // a Y here is the operator accepting a loss the question named
    const char* recalls = nullptr;  // recalled rows: the text that makes the careful answer Y
};

std::span<const PromptRow> prompt_table();

// The recalled rows' texts that the transcript shows, one a line: what an
// operator who saw that run takes into its rerun.
std::string recalled_in(const std::string& transcript);

// How many times a policy says yes to one retry question in a run.
int retry_bound(Policy policy);

}  // namespace bench::campaign
