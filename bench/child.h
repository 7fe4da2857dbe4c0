// A measured program started by the harness: its standard input and output
// are pipes, its lines are read with the time they arrived, and when it goes
// out of scope its whole process tree is ended.
#pragma once

#include "process_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& dir = {})
        : name_(std::filesystem::path(argv.at(0)).filename().string()) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw Failure("no pipe for " + name_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (!dir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (error != 0) {
            pid_ = 0;
            throw Failure("cannot start " + argv[0]);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            for (const pid_t p : process_tree(pid_))
                ::kill(p, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Its web processes go with their parent; give them a moment, so
            // that the next side does not share the machine with them.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ::close(to_);
        ::close(from_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    struct Line {
        std::string text;
        Clock::time_point at;
    };

    // Waits for a line that starts with `word`, calling `meanwhile` about
    // every 20 ms. Fails when the program ends or the deadline passes first.
    Line expect(const std::string& word, std::chrono::seconds deadline,
                const std::function<void()>& meanwhile = {}) {
        const auto until = Clock::now() + deadline;
        for (;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                Line line{pending_.substr(0, end), pending_at_};
                pending_.erase(0, end + 1);
                if (line.text.rfind(word, 0) == 0)
                    return line;
            }
            if (Clock::now() > until)
                throw Failure(name_ + ": no \"" + word + "\" within " +
                              std::to_string(deadline.count()) + " s");
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(from_, buffer, sizeof buffer);
                if (n <= 0)
                    throw Failure(name_ + " ended before \"" + word + "\"" + exit_text());
                pending_at_ = Clock::now();
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
            if (meanwhile)
                meanwhile();
        }
    }

    // The exit status once it has ended, at most `deadline` from now.
    int wait(std::chrono::seconds deadline) {
        const auto until = Clock::now() + deadline;
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw Failure(name_ + " still running after " + std::to_string(deadline.count()) + " s");
    }

    void say(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw Failure("cannot talk to " + name_ + exit_text());
    }

private:
    std::string exit_text() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return "";
        pid_ = 0;
        if (WIFEXITED(status))
            return " (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
        return " (signal " + std::to_string(WTERMSIG(status)) + ")";
    }

    std::string name_;
    pid_t pid_ = 0;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
    Clock::time_point pending_at_{};
};

} // namespace quillet::bench
