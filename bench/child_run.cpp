/*
 * Runs a command in a forked child behind the peak-memory program, waits for it, and combines wall
 * time, exit status and the number read from the peak file into one result.
 */
#include "bench/child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace curvix::bench {

ChildRun RunChild(const std::vector<std::string> &args, const std::string &dir) {
    const std::string peakFile = dir + "/.peak-memory";
    std::vector<char *> argv;
    std::vector<std::string> copy = {CURVIX_PEAK_MEMORY_PATH, peakFile};
    copy.insert(copy.end(), args.begin(), args.end());
    // The pointers refer into copy's strings, so copy must not change or go away before execvp.
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; _exit skips flushing stdio buffers inherited from the
        // parent, which would print their contents twice.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return {};
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream peak(peakFile);
    long long bytes = 0;
    // Without a readable number the run counts as failed, though its seconds stay set.
    run.ok = run.ok && bool(peak >> bytes);
    run.peakBytes = bytes;
    return run;
}

double MiB(int64_t bytes) {
    // 3145728 bytes give 3.0.
    return double(bytes) / double(1 << 20);
}

}  // namespace curvix::bench
