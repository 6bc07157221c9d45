#include "bench/long_options.h"

namespace bench {

namespace {

// getopt_long's own key for the option at table index i: clear of the 1, '?'
// and ':' it returns itself.
constexpr int key_base = 256;

bool single_dash(const std::string& a) { return a.size() > 1 && a[0] == '-' && a[1] != '-'; }

}  // namespace

LongOptions::LongOptions(std::vector<std::string> args, std::span<const LongOption> table, OptionOrder order)
    : args_(std::move(args)), table_(table), order_(order)
{
    for (std::string& a : args_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // ':' first: a missing value comes back as ':' rather than '?'.
    optstring_ = order == OptionOrder::in_order ? "-:" : "+:";
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (std::string(table_[i].name) == "help")
            help_key_ = table_[i].key;
        options_.push_back(
            {table_[i].name, table_[i].takes_value ? required_argument : no_argument, nullptr, key_base + int(i)});
    }
    options_.push_back({nullptr, 0, nullptr, 0});
    // getopt_long keeps its state in globals: optind = 0 starts it afresh,
    // and this first call on the name alone makes it read the order from
    // optstring again, so that readers of either order can follow each other.
    opterr = 0;
    optind = 0;
    getopt_long(1, argv_.data(), optstring_.c_str(), options_.data(), nullptr);
    optind = 1;
}

int LongOptions::next()
{
    const int argc = int(args_.size());
    if (options_ended_) {
        if (order_ == OptionOrder::in_order && rest_ < argc) {
            value_ = args_[std::size_t(rest_++)];
            return argument;
        }
        return end;
    }
    const int at = optind;
    if (at < argc && help_key_ != end && args_[std::size_t(at)] == "-h") {
        ++optind;
        value_.clear();
        return help_key_;
    }
    if (at < argc && single_dash(args_[std::size_t(at)])) {
        if (order_ == OptionOrder::stop_at_argument) {
            options_ended_ = true;
            rest_ = at;
            return end;
        }
        ++optind;
        value_ = args_[std::size_t(at)];
        return argument;
    }
    const int key = getopt_long(argc, argv_.data(), optstring_.c_str(), options_.data(), nullptr);
    if (key == -1) {
        options_ended_ = true;
        rest_ = optind;
        return next();
    }
    if (key == '?' || key == ':')
        return refuse(at, key == ':');
    value_ = optarg ? optarg : "";
    if (key == 1)
        return argument;
    return table_[std::size_t(key - key_base)].key;
}

int LongOptions::refuse(int at, bool value_missing)
{
    const std::string& typed = args_[std::size_t(at)];
    const std::string name = typed.substr(2, typed.find('=') - 2);
    matches_.clear();
    const LongOption* exact = nullptr;
    for (const LongOption& o : table_) {
        if (name.empty() || std::string(o.name).rfind(name, 0) != 0)
            continue;
        matches_.push_back(&o);
        if (name == o.name)
            exact = &o;
    }
    if (exact || matches_.size() == 1) {
        // Known, so given wrongly: getopt_long refuses nothing else.
        refusal_ = value_missing ? OptionRefusal::needs_value : OptionRefusal::takes_no_value;
        option_ = std::string("--") + (exact ? exact : matches_[0])->name;
    } else {
        refusal_ = matches_.empty() ? OptionRefusal::unknown : OptionRefusal::ambiguous;
        option_ = typed;
    }
    return refused;
}

std::string LongOptions::candidates() const
{
    std::string text;
    for (const LongOption* o : matches_)
        text += (text.empty() ? "--" : ", --") + std::string(o->name);
    return text;
}

}  // namespace bench
