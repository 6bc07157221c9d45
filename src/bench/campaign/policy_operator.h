// The operator of a campaign's run: it reads the transcript as the script
// runner does and answers each question it finds there from the prompt
// table, by its policy.
//
//   attend()     the earliest known prompt after the last answer: its keys
//                are typed now (as a script's expect and send would)
//   key_wait()   the program waits for a key and no known prompt is pending:
//                the run ends as unanswered, never on a guess
//   answers()    every answer as a script step pair, so that the run can be
//                replayed with `quorvex --script`
//   accepted_loss()  a question that named a loss was answered Y
//   type_at_name_prompt(n, name)  at the nth file-name prompt, `name` is
//                typed first (n 0: never)
//   unanswered() the last lines where the program waited, when it did
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/campaign/prompts.h"
#include "bench/rig.h"

namespace bench::campaign {

struct Answer {
    std::string prompt;  // the table's text
    std::string keys;    // KEYS notation
};

class PolicyOperator : public Operator {
public:
    // `recalled`: what it knows of the run this one reruns (recalled_in).
    PolicyOperator(Policy policy, char action, std::string recalled = {})
        : policy_(policy), action_(action), recalled_(std::move(recalled))
    {
    }

    bool attend(Rig& rig) override;
    void key_wait(Rig& rig) override;

    const std::vector<Answer>& answers() const { return answers_; }
    bool accepted_loss() const { return accepted_loss_; }
    void type_at_name_prompt(int n, const std::string& name)
    {
        name_prompt_ = n;
        name_typed_ = name;
    }
    const std::string& unanswered() const { return unanswered_; }

    // The script that replays the answers.
    std::string script() const;

private:
    std::string answer(const PromptRow& row);

    Policy policy_;
    char action_;
    std::string recalled_;
    bool action_given_ = false;
    std::size_t matched_to_ = 0;
    std::size_t scanned_size_ = 0;
    std::vector<Answer> answers_;
    std::vector<int> retries_;  // per table row
    bool accepted_loss_ = false;
    std::string unanswered_;
    int name_prompt_ = 0;
    int name_prompts_seen_ = 0;
    std::string name_typed_;
};

// TEXT quoted for a script step: blanks kept, \n and the like escaped.
std::string script_text(const std::string& text);

}  // namespace bench::campaign
