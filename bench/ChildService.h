#pragma once

// A loopback service run in a child process, so that the benchmark process's CPU time is the client's alone.
// Fork it before the benchmark starts any thread.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qor::bench {

class ChildService {
public:
    // `serve(stopped)` runs in the child: it starts the service and answers its port through `stopped(port,
    // tidy)`, which returns when the parent stops the service. `tidy`, when given, runs about once a second while
    // the service serves (to drop the requests a server records).
    template <class Serve>
    bool start(Serve serve) {
        int portPipe[2];
        int stopPipe[2];
        if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(portPipe[0]);
            close(stopPipe[1]);
            serve([&](int port, const std::function<void()>& tidy = {}) {
                (void)!write(portPipe[1], &port, sizeof port);
                if (port <= 0) return;
                pollfd stop{stopPipe[0], POLLIN, 0};
                // Until the parent closes its end (or goes away).
                while (poll(&stop, 1, 1000) == 0) {
                    if (tidy) tidy();
                }
            });
            _exit(0);
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        int port = -1;
        const bool answered = read(portPipe[0], &port, sizeof port) == sizeof port && port > 0;
        close(portPipe[0]);
        pid_ = pid;
        stopWriter_ = stopPipe[1];
        if (!answered) {
            stop();
            return false;
        }
        baseUrl_ = "http://127.0.0.1:" + std::to_string(port);
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        close(stopWriter_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // "http://127.0.0.1:<port>"
    const std::string& baseUrl() const { return baseUrl_; }

private:
    pid_t pid_ = -1;
    int stopWriter_ = -1;
    std::string baseUrl_;
};

}  // namespace qor::bench
