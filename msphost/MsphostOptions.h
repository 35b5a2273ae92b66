// The one option parser of msphost and its commands: a table of options, each
// "--name", "--name VALUE" or "--name=VALUE", anywhere before "--"; every other
// argument is a clip (or, for msphost's own options, the command's).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace msphost {

struct Option {
    const char* name;  // "--json"; "-h" for a short one
    bool takesValue;
    // Takes the option; value is null for a flag, and for a value option that ends
    // the line. Returns 0 to go on, or the status to stop with (the reason printed).
    std::function<int(const std::string* value)> take;
};

// A flag that sets *flag.
Option Flag(const char* name, bool* flag);
// A value option: a missing value, or one take refuses, is a usage error
// "msphost: NAME needs NEEDS (see --help)".
Option Value(const char* name, std::string needs, std::function<bool(const std::string& value)> take);

struct OptionRules {
    const char* command = nullptr;  // for "unknown option X for COMMAND"; null: msphost's own
    // Arguments that look like options but are none of the table, and "--", are kept
    // in place among the rest (msphost's own options, before the command's).
    bool passOthers = false;
};

// Returns 0, or the first status an option stopped with (2 for an unknown option).
int ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& table, const OptionRules& rules,
                 std::vector<std::string>* rest);

}  // namespace msphost
