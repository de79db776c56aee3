/*
 * Gives the tests their folders, files and child processes. Locations come from environment
 * variables with fallbacks. A command runs by fork and exec: run() passes the three standard
 * streams through files in a TempDir, while run_interrupted() reads standard error from a pipe as
 * it comes, to know when to send its signals. Both store one int as the status, which stays -1
 * when no child could be started.
 */
#include "testsupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lutest {

namespace {

// A variable set to the empty string counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

/// In a forked child: becomes argv[0] with the arguments, or exits 127.
[[noreturn]] void exec_program(const std::vector<std::string>& argv) {
    // The pointers refer to the strings of argv, and execvp needs a null pointer after the last
    // one.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Unlike exit(), this skips the atexit handlers and the unflushed stream buffers that the
    // child copied from the test program.
    _exit(127);
}

} // namespace

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        m_path = fs::temp_directory_path() / ("lumkit-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false when the name is already taken, so the loop draws another
        // number and no two live objects share a folder.
        if (fs::create_directory(m_path, ec))
            break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made the folder read-only, which would keep remove_all from deleting its
    // entries. The error code keeps the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const {
    return (m_path / name).string();
}

std::string testdata(const std::string& relative) {
    return env_or("LUMKIT_TESTDATA", "../shared/testdata") + "/" + relative;
}

bool have_testdata() {
    return fs::is_directory(env_or("LUMKIT_TESTDATA", "../shared/testdata"));
}

std::string program(const std::string& name) {
    return env_or("LUMKIT_BIN", "bin") + "/" + name;
}

std::string python() {
    return env_or("LUMKIT_PYTHON", "/usr/bin/python3");
}

std::string source_dir() {
    return env_or("LUMKIT_SOURCE", ".");
}

CommandResult run(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    TempDir io;
    const std::string in_path = io.file("in"), out_path = io.file("out"), err_path = io.file("err");
    // Files instead of pipes: the child finds the end of its input by itself, and a long output
    // cannot stall it while the parent waits.
    write_file(in_path, input);
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_program(argv);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

CommandResult run_interrupted(const std::vector<std::string>& argv, int lines, int interrupts) {
    CommandResult result;
    int err[2];
    if (pipe(err) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        exec_program(argv);
    }
    // While the parent held its own copy of the write end, read() below would not report the end
    // of the output.
    close(err[1]);
    char buffer[4096];
    bool sent = false;
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
        result.err.append(buffer, std::size_t(n));
        // The count covers all text so far, as one read may hold part of a line or several.
        // Reading goes on after the signals so that the program can finish its output.
        if (!sent && std::count(result.err.begin(), result.err.end(), '\n') >= lines) {
            for (int i = 0; i < interrupts; ++i) {
                usleep(20000); // a signal still pending would merge with the next one
                kill(pid, SIGINT);
            }
            sent = true;
        }
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

CommandResult run_python(const std::string& code, const std::vector<std::string>& args) {
    std::vector<std::string> argv{python(), "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> list_dir(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace lutest
