/*
 * Parses command-line arguments against a table of options built by Flag and Value. ParseOptions
 * finds each argument's entry by its exact name, or by a NAME=VALUE prefix for value options. It
 * then hands the argument to the entry's take callback, which returns 0 to go on or an exit status
 * to stop the whole parse. Arguments that are not options are appended to rest in their original
 * order.
 */
#include "MsphostOptions.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Msphost.h"

namespace msphost {

Option Flag(const char* name, bool* flag) {
    return {name, false, [flag](const std::string*) {
                *flag = true;
                return 0;
            }};
}

// name is captured as a raw pointer, so the string must outlive the option. A null value (the
// option ended the line) or a value take refuses prints the usage error and returns kExitUsage.
Option Value(const char* name, std::string needs, std::function<bool(const std::string& value)> take) {
    return {name, true, [name, needs = std::move(needs), take = std::move(take)](const std::string* value) {
                if (value != nullptr && take(*value)) return 0;
                std::fprintf(stderr, "msphost: %s needs %s (see --help)\n", name, needs.c_str());
                return static_cast<int>(kExitUsage);
            }};
}

int ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& table, const OptionRules& rules,
                 std::vector<std::string>* rest) {
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and every argument after "--" are not options, so they go to rest unchanged.
        if (optionsDone || arg.size() <= 1 || arg[0] != '-') {
            rest->push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            if (rules.passOthers) rest->push_back(arg);
            continue;
        }
        const Option* option = nullptr;
        std::string inlineValue;
        bool hasInline = false;
        for (const Option& candidate : table) {
            const size_t n = std::strlen(candidate.name);
            if (arg == candidate.name) {
                option = &candidate;
                break;
            }
            // Only value options accept "--name=VALUE". The '=' check keeps "--trackx" from
            // matching "--track", and the first table entry that matches wins.
            if (candidate.takesValue && arg.size() > n && arg.compare(0, n, candidate.name) == 0 && arg[n] == '=') {
                option = &candidate;
                inlineValue = arg.substr(n + 1);
                hasInline = true;
                break;
            }
        }
        if (option == nullptr) {
            if (rules.passOthers) {
                rest->push_back(arg);
                continue;
            }
            if (rules.command) std::fprintf(stderr, "msphost: unknown option %s for %s (see --help)\n", arg.c_str(), rules.command);
            else std::fprintf(stderr, "msphost: unknown option %s (see --help)\n", arg.c_str());
            return kExitUsage;
        }
        const std::string* value = nullptr;
        if (hasInline) value = &inlineValue;
        else if (option->takesValue && i + 1 < args.size()) value = &args[++i];
        const int status = option->take(value);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace msphost
