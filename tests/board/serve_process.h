#pragma once
// `rovantis serve` started by a test: on a free loopback port, its address read from the line it
// prints once it listens; stopped (or killed outright) by the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace rv::test {

class ServeProcess {
  public:
    explicit ServeProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> all{RV_BINARY, "serve", "--listen", "127.0.0.1:0", "--quiet"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The line "rovantis serve: listening on http://127.0.0.1:PORT (...)".
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        ::close(out[0]);
        auto at = line.find("http://");
        if (at != std::string::npos) url_ = line.substr(at, line.find(' ', at) - at);
    }
    ~ServeProcess() { stop(); }
    const std::string& url() const { return url_; }
    int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
    bool up() const { return !url_.empty(); }
    void kill9() { signalAndWait(SIGKILL); }
    void stop() { signalAndWait(SIGTERM); }

  private:
    void signalAndWait(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int pid_ = -1;
    std::string url_;
};

}  // namespace rv::test
