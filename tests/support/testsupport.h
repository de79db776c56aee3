#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// Helpers shared by the test programs: temporary folders, the shared
/// sample files, the programs under test and outside readers.
namespace lutest {

/// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// path() / name, as a string.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

/// A file of the shared real sample files (../shared/testdata).
std::string testdata(const std::string& relative);
/// True when the shared sample folder is present.
bool have_testdata();
/// A program built by this project (build/bin/NAME).
std::string program(const std::string& name);
/// Debian's Python, which has astropy, numpy and Pillow.
std::string python();
/// The project's source folder.
std::string source_dir();

struct CommandResult {
    int status = -1; ///< exit status, or -1 when the command could not run
    std::string out; ///< standard output
    std::string err; ///< standard error
};

/// Runs argv[0] with the arguments (no shell) and collects its output.
CommandResult run(const std::vector<std::string>& argv, const std::string& input = {});
/// Runs a Python snippet with Debian's Python; extra arguments become sys.argv[1:].
CommandResult run_python(const std::string& code, const std::vector<std::string>& args = {});

/// Runs argv[0] with standard error on a pipe and sends it `interrupts`
/// SIGINTs, 20 ms apart, from 20 ms after `lines` lines have come there. The status is
/// the exit status, or minus the signal that ended the program.
CommandResult run_interrupted(const std::vector<std::string>& argv, int lines, int interrupts = 1);

/// Reads a whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
/// The names in a folder, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& folder);

} // namespace lutest
