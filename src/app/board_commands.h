#pragma once
// `rovantis serve` (the leaderboard server and its verifiers) and `rovantis submit`.
namespace rv {

int runServe(int argc, char** argv);
int runSubmit(int argc, char** argv);

}  // namespace rv
