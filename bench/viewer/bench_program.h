#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumorabench {

/// Runs args[0] (a path, or a name looked up in PATH) with the arguments and
/// returns its exit status, -1 when it did not end normally.
inline int run_program(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace lumorabench
