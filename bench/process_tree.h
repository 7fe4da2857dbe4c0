// Resident memory of a process and every process below it (WebKit's web and
// network processes are children of the program, through the sandbox).
#pragma once

#include <sys/types.h>

#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quillet::bench {

inline long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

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

inline double tree_resident_mb(pid_t root) {
    long kb = 0;
    for (const pid_t pid : process_tree(root))
        kb += resident_kb(pid);
    return static_cast<double>(kb) / 1024.0;
}

// CPU time a process has used so far, every thread it has had included, in
// milliseconds to the nanosecond (the kernel's own count, not clock ticks).
inline double process_cpu_ms(pid_t pid) {
    clockid_t clock = 0;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double tree_cpu_ms(pid_t root) {
    double ms = 0;
    for (const pid_t pid : process_tree(root))
        ms += process_cpu_ms(pid);
    return ms;
}

// Proportional set size of the tree: each shared page split among the
// processes that share it, so that the web processes' libraries count once.
inline double tree_pss_mb(pid_t root) {
    long kb = 0;
    for (const pid_t pid : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        while (rollup >> key) {
            if (key == "Pss:") {
                long value = 0;
                rollup >> value;
                kb += value;
                break;
            }
            rollup.ignore(1 << 16, '\n');
        }
    }
    return static_cast<double>(kb) / 1024.0;
}

} // namespace quillet::bench
