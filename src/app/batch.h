#pragma once
namespace rv {
// `rovantis batch SCENE --seeds A..B ...`: one headless run per seed in worker processes, their
// JSON summaries as lines and a summary of them all. argv[0] is the first argument; returns the
// exit code.
int runBatch(int argc, char** argv);
// Cores this process may run on (its affinity where the system has one), at least 1: the default
// number of worker processes for a batch and for the leaderboard's verifiers.
int coresAvailable();
}  // namespace rv
