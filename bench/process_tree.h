// A measured program's process tree: the program and every process below it
// (WebKit's web and network processes, through bubblewrap and the D-Bus
// proxy). The benchmark harness runs apart from it, so nothing of the
// harness or its server is ever counted.
#pragma once

#include <sys/types.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::bench {

// A figure that could not be taken: the benchmark fails rather than print a
// number that is not one.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
                children.emplace(static_cast<pid_t>(ppid), pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

struct TreeMemory {
    double pss_mb = 0;
    int processes = 0;
};

// Proportional set size of the tree: each shared page split among the
// processes that share it, so that the libraries every web process maps
// count once. A process that ended while the tree was read is left out; one
// whose figure cannot be read fails.
inline TreeMemory tree_memory(pid_t root) {
    TreeMemory memory;
    long kb = 0;
    for (const pid_t pid : process_tree(root)) {
        const std::string file = "/proc/" + std::to_string(pid) + "/smaps_rollup";
        std::ifstream rollup(file);
        if (!rollup) {
            if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
                continue; // gone
            throw Failure("cannot read " + file);
        }
        bool found = false;
        std::string key;
        while (!found && rollup >> key) {
            if (key == "Pss:") {
                long value = -1;
                rollup >> value;
                found = value >= 0;
                kb += value;
            }
            rollup.ignore(1 << 16, '\n');
        }
        if (!found) {
            if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
                continue;
            throw Failure("no Pss figure in " + file);
        }
        ++memory.processes;
    }
    if (memory.processes == 0)
        throw Failure("the measured program is gone");
    memory.pss_mb = static_cast<double>(kb) / 1024.0;
    return memory;
}

// CPU seconds the tree has used, the processes that have already ended and
// been waited for included (their time is in their parent's cutime and
// cstime: the web processes that WebKit replaces during a run still count).
// A live process's own time is read to the nanosecond from its CPU clock.
inline double tree_cpu_seconds(pid_t root) {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double seconds = 0;
    for (const pid_t pid : process_tree(root)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue; // gone
        // Fields after the name: state (3) ... utime (14), stime, cutime, cstime.
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        unsigned long long own = 0;
        unsigned long long reaped = 0;
        for (int i = 3; i <= 17 && fields >> field; ++i) {
            if (i == 14 || i == 15)
                own += std::strtoull(field.c_str(), nullptr, 10);
            if (i == 16 || i == 17)
                reaped += std::strtoull(field.c_str(), nullptr, 10);
        }
        clockid_t clock = 0;
        timespec t{};
        if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
            seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
        else
            seconds += static_cast<double>(own) / ticks;
        seconds += static_cast<double>(reaped) / ticks;
    }
    return seconds;
}

} // namespace quillet::bench
