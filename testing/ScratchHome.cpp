#include "testing/ScratchHome.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace qor::testkit {

namespace {

constexpr const char* kMarker = "QOR_SCRATCH_HOME";
// What the child leaves behind (the engine's page and network processes, a private display) ends when its
// connection to the child closes; this long is allowed before the rest is killed.
constexpr auto kStragglerGrace = std::chrono::seconds(20);

volatile sig_atomic_t childPid = 0;

void forwardToChild(int signal) {
    if (childPid > 0) ::kill(static_cast<pid_t>(childPid), signal);
}

bool makeFolder(const std::filesystem::path& path, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error && ::chmod(path.c_str(), mode) == 0;
}

// Kills the processes whose parent is this one, as /proc lists them.
void killChildren() {
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses, so read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size()) continue;
        const auto ppidStart = line.find(' ', close + 2);
        if (ppidStart == std::string::npos) continue;
        const auto ppidEnd = line.find(' ', ppidStart + 1);
        if (line.substr(ppidStart + 1, ppidEnd - ppidStart - 1) == self) ::kill(std::stoi(name), SIGKILL);
    }
}

// Reaps every remaining descendant (they are reparented here); kills those still running after the grace time.
void reapStragglers() {
    const auto deadline = std::chrono::steady_clock::now() + kStragglerGrace;
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) continue;
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) return;  // no child left
        if (!killed && std::chrono::steady_clock::now() >= deadline) {
            killChildren();
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Folders of runs whose parent was killed outright (a test runner's timeout sends SIGKILL, which leaves no time to
// clean up): the name carries the parent's process id, and a folder whose process is gone is removed.
void removeAbandonedHomes(const std::filesystem::path& temporary) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("qor-home-")) continue;
        const auto dash = name.find('-', 9);
        if (dash == std::string::npos) continue;
        const std::string digits = name.substr(9, dash - 9);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(digits));
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace

std::optional<int> runInScratchHome(char** argv) {
    if (std::getenv(kMarker) != nullptr) return std::nullopt;

    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    removeAbandonedHomes(temporary);
    std::string root = (temporary / ("qor-home-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(root.data()) == nullptr) {
        std::fprintf(stderr, "scratch home: mkdtemp: %s\n", std::strerror(errno));
        return 2;
    }
    const std::filesystem::path home(root);
    const struct {
        const char* variable;
        std::filesystem::path path;
        mode_t mode;
    } folders[] = {
        {"XDG_DATA_HOME", home / ".local/share", 0755}, {"XDG_STATE_HOME", home / ".local/state", 0755},
        {"XDG_CACHE_HOME", home / ".cache", 0755},      {"XDG_CONFIG_HOME", home / ".config", 0755},
        {"XDG_RUNTIME_DIR", home / ".runtime", 0700},
    };
    bool made = true;
    for (const auto& folder : folders) made = made && makeFolder(folder.path, folder.mode);
    if (!made) {
        std::fprintf(stderr, "scratch home: cannot make the folders under %s\n", root.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return 2;
    }
    ::setenv("HOME", root.c_str(), 1);
    for (const auto& folder : folders) ::setenv(folder.variable, folder.path.c_str(), 1);
    ::setenv(kMarker, root.c_str(), 1);

    // Orphans of the child become ours, so none outlives the folder unnoticed.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "scratch home: fork: %s\n", std::strerror(errno));
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return 2;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        ::execv("/proc/self/exe", argv);
        std::fprintf(stderr, "scratch home: exec: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    childPid = pid;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, forwardToChild);

    // Orphans that end while the child runs are reaped as they go, so none lingers as a zombie till the end.
    int status = 0;
    for (;;) {
        int ended = 0;
        const pid_t got = ::waitpid(-1, &ended, 0);
        if (got == pid) {
            status = ended;
            break;
        }
        if (got < 0 && errno != EINTR) break;
    }
    childPid = 0;
    reapStragglers();
    std::error_code removal;
    std::filesystem::remove_all(home, removal);
    if (removal) std::fprintf(stderr, "scratch home: cannot remove %s: %s\n", root.c_str(), removal.message().c_str());

    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace qor::testkit
