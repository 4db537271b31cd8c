/*
 * Turns command-line text into checked values and lays out the help. ArgReader walks argv, matches
 * each option against the Help it was given and keeps the current name and value, which its
 * integer and number pass on to toInt and toNumber. Input that does not fit leaves as a
 * UsageError, so callers see only values in range. formatHelp measures the rows of all tables to
 * choose one column, then has table and wrap write them out.
 */
#include "app/cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/input.h"
#include "platform/names.h"

#ifndef RV_ASSETS_DIR
// Used when the build defines no folder; being relative, it is looked up from the working
// directory.
#define RV_ASSETS_DIR "assets"
#endif

namespace rv::cli {

int64_t toInt(const std::string& flag, const std::string& v, int64_t lo, int64_t hi) {
    // strtoll reports overflow only through errno and never clears it, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // The empty test is needed because strtoll reads "" as 0 with nothing left over. A non-zero
    // *end means trailing text, as in "12x".
    if (v.empty() || errno || *end || n < lo || n > hi)
        throw UsageError(flag + ": expected a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got \"" + v + "\"");
    return n;
}

std::string shownNumber(double v) {
    // Whole numbers below 1e15 are printed through int64_t, free of exponent or decimal point; the
    // finite test and the bound keep that cast in range. The rest get 15 significant digits, so
    // 0.1 prints as 0.1.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string didYouMean(const std::string& given, const std::vector<std::string>& known) {
    const std::string near = closestName(given, known);
    return near.empty() ? "" : "; did you mean \"" + near + "\"?";
}

double toNumber(const std::string& flag, const std::string& v, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    double n = std::strtod(v.c_str(), &end);
    // strtod accepts "inf" and "nan", and NaN would slip past both range comparisons, hence the
    // isfinite test.
    if (v.empty() || errno || *end || !std::isfinite(n) || n < lo || n > hi)
        throw UsageError(flag + ": expected a number from " + shownNumber(lo) + " to " + shownNumber(hi) +
                         ", got \"" + v + "\"");
    return n;
}

std::filesystem::path assetsFolder(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!given.empty()) {
        // Passing ec makes a failed lookup count as "not a folder" instead of throwing. A wrong
        // --assets is an error, while an environment variable that names no folder is passed over
        // below.
        if (!fs::is_directory(given, ec)) throw UsageError("--assets: no folder \"" + given + "\"");
        return given;
    }
    if (const char* env = std::getenv("ROVANTIS_ASSETS"); env && *env && fs::is_directory(env, ec))
        return env;
    // The checkout that built this binary, so a stray assets folder in the working directory
    // never stands in for the game's own content.
    if (fs::is_directory(fs::path(RV_ASSETS_DIR) / "scenes", ec)) return RV_ASSETS_DIR;
    // The last resort is returned without checking that it exists.
    return "assets";
}

}  // namespace rv::cli

namespace rv::cli {

namespace {

constexpr size_t kWidth = 79;    // help fits an 80-column terminal
constexpr size_t kMaxLeft = 24;  // a longer name and value put the meaning on the next line
constexpr char kGlue = '\x01';   // a space that never breaks a line

// Appends `text` wrapped at kWidth, every line after `column` characters already on the first.
void wrap(std::string& out, std::string_view text, size_t column) {
    size_t col = column;
    bool first = true;
    while (!text.empty()) {
        size_t space = text.find_first_of(" \n");
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // Runs of spaces and newlines yield empty words, so they collapse into a single space.
        if (word.empty()) continue;
        // The first word on a line is placed even if it is too long, so words are never split.
        // With col at 75, a word of 4 would reach 80 and moves to the next line.
        if (!first && col + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(column, ' ');
            col = column;
            first = true;
        }
        if (!first) out += ' ', ++col;
        // The glue turns into a space only here, after the line breaks have been decided.
        for (char c : word) out += c == kGlue ? ' ' : c;
        col += word.size();
        first = false;
    }
    out += '\n';
}

// Paragraphs are wrapped; indented lines (examples) and blank lines are kept as they are.
void notes(std::string& out, std::string_view text) {
    std::string paragraph;
    auto flush = [&] {
        if (!paragraph.empty()) wrap(out, paragraph, 0);
        paragraph.clear();
    };
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == ' ') {
            // The pending paragraph must go out before the kept line to preserve the order; the
            // flush after the loop handles text that ends in a paragraph.
            flush();
            out += line;
            out += '\n';
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + std::string(line);
        }
    }
    flush();
}

std::string left(const Option& o) {
    std::string s = "  " + std::string(o.name);
    if (!o.value.empty()) s += " " + std::string(o.value);
    return s;
}

void table(std::string& out, std::string_view title, const std::vector<Option>& rows,
           size_t column) {
    if (rows.empty()) return;
    out += "\n";
    out += title;
    out += ":\n";
    for (const Option& o : rows) {
        std::string l = left(o);
        out += l;
        // Two spaces must fit between name and meaning: with column 24, a left part of 22
        // characters shares the line and one of 23 does not.
        if (l.size() + 2 > column) {
            out += '\n';
            out.append(column, ' ');
        } else {
            out.append(column - l.size(), ' ');
        }
        std::string meaning(o.meaning);
        // Glue ties "(default:" to the first word of the default, so a line never ends on the bare
        // label.
        if (!o.byDefault.empty())
            meaning += " (default:" + std::string(1, kGlue) + std::string(o.byDefault) + ")";
        wrap(out, meaning, column);
    }
}

const Option kHelpRow{"-h, --help", "", "print this help"};

}  // namespace

bool isHelpFlag(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

std::string formatHelp(const Help& help) {
    std::string out = "usage: rovantis";
    for (std::string_view part : {help.command, help.synopsis})
        if (!part.empty()) out += " " + std::string(part);
    out += "\n";
    if (!help.about.empty()) {
        out += "\n";
        wrap(out, help.about, 0);
    }
    // One column for every table, so the help reads as one.
    size_t column = left(kHelpRow).size() + 2;
    for (const auto* rows : {&help.arguments, &help.commands, &help.options})
        for (const Option& o : *rows)
            if (left(o).size() + 2 <= kMaxLeft) column = std::max(column, left(o).size() + 2);
    // A copy, since the caller's Help is const; with the help row added the options table is never
    // empty.
    std::vector<Option> options = help.options;
    options.push_back(kHelpRow);
    table(out, "arguments", help.arguments, column);
    table(out, "commands", help.commands, column);
    table(out, "options", options, column);
    if (!help.more.empty()) {
        out += "\n";
        notes(out, help.more);
    }
    return out;
}

int printHelp(const Help& help) {
    std::fputs(formatHelp(help).c_str(), stdout);
    return 0;
}

std::string keyNames() {
    // The names keyFromName reads besides every key's own name (keyName).
    static const std::pair<Key, const char*> kAliases[] = {
        {Key::Escape, "Esc"}, {Key::Return, "Enter"}, {Key::Up, "Up"},
        {Key::Down, "Down"},  {Key::Left, "Left"},    {Key::Right, "Right"}};
    std::string s;
    auto add = [&](const std::string& name) { s += (s.empty() ? "" : ", ") + name; };
    for (int i = 1; i < int(Key::Count); ++i) {
        Key k = Key(i);
        // A to Z and Alpha0 to Alpha9 are each shown as one entry. Setting i to the last key of
        // the run relies on those enum values being consecutive; the loop's ++i then steps past
        // it.
        if (k == Key::A) {
            add("A to Z");
            i = int(Key::Z);
            continue;
        }
        if (k == Key::Alpha0) {
            add("Alpha0 to Alpha9 (or 0 to 9)");
            i = int(Key::Alpha9);
            continue;
        }
        std::string name = keyName(k);
        for (auto& [key, alias] : kAliases)
            if (key == k) name += std::string(" (or ") + alias + ")";
        add(name);
    }
    return s + "; in any case";
}

const Option& keyOption() {
    // Option holds only string views, so the text has to be static as well and be built before the
    // row that points into it.
    static const std::string meaning =
        "taps a key once (down for one frame, then up) when SECONDS of game time have passed; "
        "repeat for more keys. NAME: " +
        keyNames();
    static const Option option{"--key", "NAME@SECONDS", meaning};
    return option;
}

ArgReader::ArgReader(const Help& help, int argc, char** argv, int first)
    : help_(help), argc_(argc), i_(first - 1), argv_(argv) {
    for (int i = first; i < argc; ++i)
        if (argv[i] && isHelpFlag(argv[i])) helpAsked_ = true;
}

bool ArgReader::next() {
    option_ = nullptr;
    value_.clear();
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_] ? argv_[i_] : "";
    if (isHelpFlag(arg_)) return next();  // seen by helpAsked
    // "-3" and "-.5" are numbers (a coordinate, say), not options.
    const bool looksLikeOption =
        arg_.size() > 1 && arg_[0] == '-' && !(arg_[1] >= '0' && arg_[1] <= '9') && arg_[1] != '.';
    if (!looksLikeOption) return true;
    for (const Option& o : help_.options)
        if (o.name == arg_) option_ = &o;
    if (!option_) {
        std::vector<std::string> names;
        for (const Option& o : help_.options) names.emplace_back(o.name);
        // The help flag is not looked up in the table, so it is added here for "--hlep" to get a
        // suggestion.
        names.emplace_back("--help");
        const std::string near = closestName(arg_, names);
        throw error("unknown option " + arg_ + (near.empty() ? "" : "; did you mean " + near + "?"));
    }
    if (!option_->value.empty()) {
        if (i_ + 1 >= argc_)
            throw UsageError(arg_ + ": needs a value (" + std::string(option_->value) + ")");
        // The next argument is taken as the value whatever it looks like, so negative numbers and
        // words starting with a dash work; ++i_ keeps it from being read again as an argument.
        value_ = argv_[++i_] ? argv_[i_] : "";
    }
    return true;
}

void ArgReader::unhandled() const {
    // A logic_error, so a handler for UsageError does not catch it and present it as bad input.
    throw std::logic_error("rovantis " + std::string(help_.command) + ": " + arg_ +
                           " is in the help but not read");
}

UsageError ArgReader::error(const std::string& message) const {
    return UsageError(message + " (rovantis help " + std::string(help_.command) +
                      " lists the options)");
}

}  // namespace rv::cli
