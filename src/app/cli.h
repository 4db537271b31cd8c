#pragma once
// Shared command-line helpers of the rovantis commands: number parsing, the assets folder, and
// help text built from the same table of options the parser reads, so the two stay in step.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printable.h"

namespace rv::cli {

// A bad argument: exit code 2 with this message (control bytes in it shown escaped).
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& message) : std::runtime_error(printable(message)) {}
};

int64_t toInt(const std::string& flag, const std::string& v, int64_t lo, int64_t hi);
// A number as a person writes it: "0.001", "10000000", "1.5".
std::string shownNumber(double v);
// "; did you mean \"NAME\"?" for the known name nearest `given` when it is a likely slip, else "".
std::string didYouMean(const std::string& given, const std::vector<std::string>& known);
double toNumber(const std::string& flag, const std::string& v, double lo, double hi);
// The assets folder: --assets, else $ROVANTIS_ASSETS, else the source tree's, else ./assets.
std::filesystem::path assetsFolder(const std::string& given);

// One row of a command's help: an option, a positional argument or a sub-command.
struct Option {
    std::string_view name;            // "--seed"; "SCENE" for an argument; "preview" for a tool
    std::string_view value;           // what follows the name: "N", "FILE.png"; empty for a switch
    std::string_view meaning;         // what it does
    std::string_view byDefault = {};  // what holds without it; empty when nothing needs saying
};

struct Help {
    std::string_view command;            // "play", "road preview": named in usage and in errors
    std::string_view synopsis;           // after "usage: rovantis <command> "
    std::string_view about;              // what the command does; wrapped to fit 80 columns
    std::vector<Option> arguments = {};  // positional arguments, in order
    std::vector<Option> commands = {};   // sub-commands
    std::vector<Option> options = {};    // every option the command accepts
    std::string_view more = {};          // notes after the tables: paragraphs are wrapped,
                                         // indented lines (examples) kept as written
};

// The help as printed: usage, what it does, aligned tables (meanings wrapped to 80 columns,
// "(default: ...)" after each meaning that has one), "-h, --help" last, then the notes.
std::string formatHelp(const Help& help);
// Prints formatHelp(help) on stdout; returns 0, the exit code of a help request.
int printHelp(const Help& help);
bool isHelpFlag(std::string_view arg);  // "--help" or "-h"

// The key names `--key` accepts (as keyFromName reads them), as one line of text for a help.
std::string keyNames();
// The help row of `--key NAME@SECONDS` (a scripted key tap), with every key name.
const Option& keyOption();

// Reads a command line against the options of its help. An argument starting with '-' (but not a
// negative number) must be an option of the table, and takes the next argument as its value when
// the table gives it one; anything else is positional.
//
//   cli::ArgReader r(kHelp, argc, argv);
//   if (r.helpAsked()) return cli::printHelp(kHelp);
//   while (r.next()) {
//       if (r.positional()) files.push_back(r.arg());
//       else if (r.is("--seed")) seed = r.integer(0, INT64_MAX);
//       else if (r.is("--json")) json = true;
//       else r.unhandled();
//   }
class ArgReader {
  public:
    // argv[first] is the first argument after the command's name.
    ArgReader(const Help& help, int argc, char** argv, int first = 0);
    // True when "--help" or "-h" is anywhere among the arguments.
    bool helpAsked() const { return helpAsked_; }
    // Steps to the next argument; false at the end. Throws UsageError for an option the help does
    // not list or one missing its value.
    bool next();
    bool positional() const { return !option_; }
    bool is(std::string_view name) const { return option_ && option_->name == name; }
    const std::string& arg() const { return arg_; }      // the option's name or the argument
    const std::string& value() const { return value_; }  // the option's value
    int64_t integer(int64_t lo, int64_t hi) const { return toInt(arg_, value_, lo, hi); }
    double number(double lo, double hi) const { return toNumber(arg_, value_, lo, hi); }
    // For an option the help lists but the parser does not read: a mistake of ours, not the user's.
    [[noreturn]] void unhandled() const;
    // A usage error that points to the command's help.
    UsageError error(const std::string& message) const;

  private:
    const Help& help_;
    int argc_, i_;
    char** argv_;
    bool helpAsked_ = false;
    const Option* option_ = nullptr;
    std::string arg_, value_;
};

}  // namespace rv::cli
