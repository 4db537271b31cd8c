#pragma once
// `rovantis run demo_countDown --json` in a child process, for tests that compare whole runs.
// Needs RV_BINARY and RV_ASSETS_DIR, which the test targets that run the binary define.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "run_command.h"

namespace rv::test {

// The run's summary with ARGS added to the command line; an empty object (and a failed
// expectation) when it does not exit 0 or prints no JSON.
inline nlohmann::json countdownJson(const std::string& args) {
    auto r = runCommand(std::string(RV_BINARY) + " run demo_countDown --json --quiet --assets " +
                        RV_ASSETS_DIR + " " + args);
    EXPECT_EQ(r.code, 0) << r.out;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace rv::test
