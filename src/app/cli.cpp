#include "app/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace rv::cli {

int64_t toInt(const std::string& flag, const std::string& v, int64_t lo, int64_t hi) {
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || errno || *end || n < lo || n > hi)
        throw UsageError(flag + ": expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", got \"" + v + "\"");
    return n;
}

double toNumber(const std::string& flag, const std::string& v, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    double n = std::strtod(v.c_str(), &end);
    if (v.empty() || errno || *end || !std::isfinite(n) || n < lo || n > hi)
        throw UsageError(flag + ": expected a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", got \"" + v + "\"");
    return n;
}

std::filesystem::path assetsFolder(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!given.empty()) {
        if (!fs::is_directory(given, ec)) throw UsageError("--assets: no folder \"" + given + "\"");
        return given;
    }
    if (const char* env = std::getenv("ROVANTIS_ASSETS"); env && *env && fs::is_directory(env, ec)) return env;
    // The checkout that built this binary, so a stray assets folder in the working directory
    // never stands in for the game's own content.
    if (fs::is_directory(fs::path(RV_ASSETS_DIR) / "scenes", ec)) return RV_ASSETS_DIR;
    return "assets";
}

}  // namespace rv::cli
