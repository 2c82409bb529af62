// curvix_peak_memory FILE PROGRAM [ARGS...]: runs PROGRAM and writes its
// peak resident memory in bytes to FILE, as the system accounts for the
// child (wait4's rusage); exits with the child's status.
//
// The benchmark runs its children through this small process because a
// child's account starts from the resident memory of the process that forked
// it, and the benchmark itself holds hundreds of megabytes of frames.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: curvix_peak_memory FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 126;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 126;
    std::FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) return 126;
    std::fprintf(out, "%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
    if (std::fclose(out) != 0) return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
