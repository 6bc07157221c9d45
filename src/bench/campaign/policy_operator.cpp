#include "bench/campaign/policy_operator.h"

#include <algorithm>

#include "bench/pc/key_names.h"
#ifdef QUORVEX_PLANTED_FAULTS
#include "bench/campaign/planted_fault.h"
#endif

namespace bench::campaign {

std::string script_text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\a': out += "\\a"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    return out + "\"";
}

std::string PolicyOperator::answer(const PromptRow& row)
{
    const auto table = prompt_table();
    retries_.resize(table.size());
    int& tries = retries_[std::size_t(&row - table.data())];
    switch (row.kind) {
    case PromptKind::recalled:
        if (policy_ == Policy::careful && recalled_.find(row.recalls) != std::string::npos)
            return "Y";
        [[fallthrough]];
    case PromptKind::file_name:
        if (row.kind == PromptKind::file_name && ++name_prompts_seen_ == name_prompt_)
            return name_typed_ + "<ENTER>";
        [[fallthrough]];
    case PromptKind::fixed:
        return policy_ == Policy::careful ? row.careful : policy_ == Policy::hurried ? row.hurried : row.giving_up;
    case PromptKind::menu:
        if (action_given_)
            return "E";
        action_given_ = true;
        return std::string(1, action_);
    case PromptKind::retry: return tries++ < retry_bound(policy_) ? "Y" : "N";
    case PromptKind::retry_key: return tries++ < retry_bound(policy_) ? row.careful : "<ESC>";
    }
    return {};
}

bool PolicyOperator::attend(Rig& rig)
{
    const std::string& t = rig.pc().video().transcript();
    if (t.size() == scanned_size_)
        return false;
    // No prompt began at matched_to_ or after it in the text scanned before:
    // one there now ends in what came since.
    const std::size_t scanned = t.size() > scanned_size_ ? scanned_size_ : 0;
    scanned_size_ = t.size();
    bool typed = false;
    for (;;) {
        const PromptRow* found = nullptr;
        std::size_t at = std::string::npos;
        for (const PromptRow& row : prompt_table()) {
#ifdef QUORVEX_PLANTED_FAULTS
            if (planted::hides(row.text))
                continue;
#endif
            const std::size_t length = std::char_traits<char>::length(row.text);
            const std::size_t p = t.find(row.text, std::max(matched_to_, scanned >= length ? scanned - length + 1 : 0));
            if (p < at) {
                at = p;
                found = &row;
            }
        }
        if (!found)
            return typed;
        matched_to_ = at + std::char_traits<char>::length(found->text);
        const std::string keys = answer(*found);
        if (found->names_loss && keys == "Y")
            accepted_loss_ = true;
        answers_.push_back({found->text, keys});
        std::vector<std::uint16_t> codes;
        std::string why;
        parse_keys(keys, codes, why);
        for (std::uint16_t k : codes)
            rig.pc().keyboard().type(k);
        typed = true;
    }
}

void PolicyOperator::key_wait(Rig& rig)
{
    const std::string& t = rig.pc().video().transcript();
    std::size_t from = t.size();
    // Walks back over two line ends, not counting one that closes the transcript.
    for (int lines = 0; from > 0 && lines < 2; --from)
        if (t[from - 1] == '\n' && from != t.size())
            ++lines;
    unanswered_ = t.substr(from);
    rig.stop(BenchExit::key_after_last_step, "unanswered: " + unanswered_);
}

std::string PolicyOperator::script() const
{
    std::string s;
    for (const Answer& a : answers_)
        s += "expect " + script_text(a.prompt) + "\nsend " + a.keys + "\n";
    return s;
}

}  // namespace bench::campaign
