#pragma once
// A PostgreSQL server of the tests' own: initdb in a temporary folder, listening only on a socket
// in that folder (no TCP port), stopped and removed at the end. As root it runs as the postgres
// user, since PostgreSQL refuses to run as root.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_command.h"
#include "temp_dir.h"

namespace rv::test {

class PgServer {
  public:
    PgServer() {
        bin_ = findBin();
        if (bin_.empty()) {
            error_ = "no PostgreSQL server programs (install the postgresql package: scripts/install-deps)";
            return;
        }
        as_ = ::getuid() == 0 ? "runuser -u postgres -- " : "";
        if (::getuid() == 0) runCommand("chown postgres " + dir_.path().string());
        const std::string data = (dir_ / "data").string();
        auto init = runCommand(as_ + bin_ + "/initdb -D " + data + " -U rovantis --auth=trust -N -E UTF8");
        if (init.code != 0) {
            error_ = "initdb failed: " + init.out;
            return;
        }
        auto start = runCommand(as_ + bin_ + "/pg_ctl -D " + data + " -o \"-c listen_addresses='' -k " +
                                dir_.path().string() + " -c fsync=off\" -w -t 30 -l " + (dir_ / "log").string() +
                                " start");
        if (start.code != 0) {
            error_ = "pg_ctl start failed: " + start.out + dir_.read("log");
            return;
        }
        running_ = true;
    }
    ~PgServer() {
        if (running_) runCommand(as_ + bin_ + "/pg_ctl -D " + (dir_ / "data").string() + " -m immediate -w stop");
    }
    bool running() const { return running_; }
    const std::string& error() const { return error_; }
    std::string address() const { return "postgresql:///postgres?host=" + dir_.path().string() + "&user=rovantis"; }

  private:
    static std::string findBin() {
        for (int v = 20; v >= 12; --v) {
            std::string b = "/usr/lib/postgresql/" + std::to_string(v) + "/bin";
            if (std::filesystem::exists(b + "/initdb")) return b;
        }
        return {};
    }
    TempDir dir_;
    std::string bin_, as_, error_;
    bool running_ = false;
};

}  // namespace rv::test
