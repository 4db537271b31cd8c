#pragma once
// Shared command-line helpers of the rovantis tools.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace rv::cli {

// A bad argument: exit code 2 with this message.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int64_t toInt(const std::string& flag, const std::string& v, int64_t lo, int64_t hi);
double toNumber(const std::string& flag, const std::string& v, double lo, double hi);
// The assets folder: --assets, else $ROVANTIS_ASSETS, else the source tree's, else ./assets.
std::filesystem::path assetsFolder(const std::string& given);

}  // namespace rv::cli
