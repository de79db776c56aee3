/*
 * Runs the lumkit program as a child process on synthetic FITS frames and judges it by exit
 * status, printed text and the files it leaves. The fixture draws its frames from one star
 * catalogue into a temporary directory, so a test chooses only shift, rotation and seed. The
 * statuses form a contract: 0 for success, 1 for a file that cannot be read, 2 for wrong usage, 3
 * for a stack with a rejected frame and 130 after an interrupt. The last test forks by itself
 * instead of using the fixture's runner, because it has to signal the child in mid-run.
 */
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using regtest::lines;

class Cli : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(90, 320, 240, 30, 41);

    // A gtest ASSERT needs a function returning void, so a failed write is recorded with EXPECT
    // and the path is returned all the same.
    std::string frame(const std::string& name, double dx, double dy, double deg,
                      unsigned seed = 1) {
        const std::string path = dir.file(name);
        const auto f = regtest::render(sky, 320, 240, regtest::similarity(dx, dy, deg, 1, 320, 240),
                                       1.3, 1000, 3, seed);
        EXPECT_TRUE(regtest::write_fits(f, path));
        return path;
    }
    // The arguments come by value, so putting the program path in front leaves the caller's list
    // alone.
    lutest::CommandResult lumkit(std::vector<std::string> args) {
        args.insert(args.begin(), lutest::program("lumkit"));
        return lutest::run(args);
    }
};

TEST_F(Cli, StarsListsStatisticsThenStarsBrightestFirst) {
    const std::string f = frame("a.fit", 0, 0, 0);
    const auto all = lumkit({"stars", f});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto out = lines(all.out);
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0].rfind("min:\t", 0), 0u);
    EXPECT_EQ(out[1].rfind("average:\t", 0), 0u);
    EXPECT_EQ(out[2].rfind("max:\t", 0), 0u);
    EXPECT_EQ(out[3].rfind("limit:\t", 0), 0u);
    // Four statistics lines and this count line come before the stars, so the output has exactly 5
    // + count lines. The earlier check for six lines ensures that at least one star is listed.
    const int count = std::stoi(out[4].substr(out[4].find('\t') + 1));
    ASSERT_EQ(int(out.size()), 5 + count);
    // Starts at the largest unsigned long so that the first star passes. Equal magnitudes in a row
    // are allowed.
    unsigned long previous = ~0ul;
    for (std::size_t i = 5; i < out.size(); ++i) {
        double x = 0, y = 0;
        unsigned long mag = 0;
        ASSERT_EQ(std::sscanf(out[i].c_str(), "%lf\t%lf\t%lu", &x, &y, &mag), 3) << out[i];
        EXPECT_LE(mag, previous);
        previous = mag;
    }

    const auto some = lumkit({"stars", f, "--count", "5", "--threshold", "40", "--triangles"});
    ASSERT_EQ(some.status, 0) << some.err;
    const auto few = lines(some.out);
    // Five leading lines, the five stars asked for and one triangles line make 11.
    ASSERT_EQ(few.size(), 5u + 5u + 1u);
    EXPECT_EQ(few.back().rfind("triangles:\t", 0), 0u);
    // substr(6) drops "limit:" and leaves the tab, which stoi skips as white space.
    EXPECT_GT(std::stoi(few[3].substr(6)), std::stoi(out[3].substr(6))) << "higher limit";
}

TEST_F(Cli, StarsErrors) {
    EXPECT_EQ(lumkit({"stars", dir.file("missing.fit")}).status, 1);
    // The same missing file now gives 2 instead of 1: a bad option value is reported ahead of an
    // unreadable frame.
    EXPECT_EQ(lumkit({"stars", dir.file("missing.fit"), "--threshold", "5"}).status, 2);
}

TEST_F(Cli, StackNamesItsOutputAfterTheFirstFrame) {
    const std::string a = frame("m42_001.fit", 0, 0, 0, 1);
    const std::string b = frame("m42_002.fit", 8.5, -3.25, 1.0, 2);
    const auto r = lumkit({"stack", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    // With no -o, the name is the first frame's stem plus _stk, in that frame's directory; the log
    // adds .txt to the full name.
    const std::string out = dir.file("m42_001_stk.fit");
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(out + ".txt"));
    EXPECT_NE(r.out.find("accepted  m42_002.fit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stacked 2 of 2 frames: " + out), std::string::npos) << r.out;
    // The progress total counts steps, not frames: two frames give four.
    EXPECT_NE(r.err.find("lumkit stack: 4/4"), std::string::npos) << "plain progress lines";
    // astropy reads the header back, so an error shared by the project's own FITS reader and
    // writer could not hide here. Without --bitpix the stack has 32 bits.
    const auto check = lutest::run_python(
        "import sys; from astropy.io import fits\n"
        "h = fits.open(sys.argv[1])[0].header; print(h['BITPIX'], h['EXPTIME'])\n",
        {out});
    EXPECT_EQ(check.out, "32 120.0\n") << check.err;
}

TEST_F(Cli, StackWithARejectedFrameEndsWithStatusThree) {
    const std::string a = frame("a.fit", 0, 0, 0);
    const std::string blank = dir.file("blank.fit");
    // Every pixel is 700, so nothing rises above the sky. The file itself is valid FITS, which
    // makes this a rejected frame (3) and not a read failure (1).
    ASSERT_TRUE(regtest::write_fits({320, 240, std::vector<std::uint32_t>(320 * 240, 700)}, blank));
    const std::string out = dir.file("s.fit");
    const auto r = lumkit({"stack", "-q", "-o", out, "--bitpix", "16", a, blank});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "quiet: the status and the log tell";
    const auto check = lutest::run_python("import sys; from astropy.io import fits\n"
                                          "print(fits.open(sys.argv[1])[0].header['BITPIX'])\n",
                                          {out});
    EXPECT_EQ(check.out, "16\n") << check.err;
}

TEST_F(Cli, StackUsageErrors) {
    const std::string a = frame("a.fit", 0, 0, 0);
    // The bytes are kept to prove that the refusal comes before the output is opened; a check made
    // after truncation would give status 2 but lose the frame.
    const std::string before = lutest::read_file(a);
    EXPECT_EQ(lumkit({"stack", "-o", a, a}).status, 2) << "would overwrite its input";
    EXPECT_EQ(lutest::read_file(a), before);
    EXPECT_EQ(lumkit({"stack", "-o", dir.file("x.png"), a}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--bitpix", "8", a}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--threshold", "101", a}).status, 2);
    EXPECT_EQ(lumkit({"stack"}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--method", "mode", a}).status, 2);
    // --kappa takes two numbers. With one missing, the frame's path stands where the second is
    // due.
    EXPECT_EQ(lumkit({"stack", "--kappa", "3", a}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--kappa", "-1", "3", a}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--norm", "scale", a}).status, 2);
    EXPECT_EQ(lumkit({"stack", "--align", "moon", a}).status, 2);
    // The usage is valid here. The first frame is the reference for all others, so its loss ends
    // the run with 1, where a later frame that does not match gives only 3.
    const auto missing = lumkit({"stack", "-o", dir.file("s.fit"), dir.file("none.fit"), a});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("reference"), std::string::npos) << missing.err;
}

TEST_F(Cli, StackWithoutStackedImageWritesOnlyTheLog) {
    const std::string a = frame("a.fit", 0, 0, 0), b = frame("b.fit", 2, 2, 0, 2);
    const std::string out = dir.file("s.fit");
    EXPECT_EQ(lumkit({"stack", "--no-stacked", "--save-aligned", "-o", out, a, b}).status, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(out + ".txt"));
    EXPECT_TRUE(fs::exists(dir.file("b_alg.fit")));
}

TEST_F(Cli, StackByAMethodLeavesOnlyWhatWasAskedFor) {
    const std::string a = frame("a.fit", 0, 0, 0), b = frame("b.fit", 2, 2, 0, 2),
                      c = frame("c.fit", -1, 3, 0.2, 3);
    const std::string out = dir.file("s.fit");
    const auto run = lumkit({"stack", "--method", "sigma", "--kappa", "2.5", "3", "--norm",
                             "addscale", "--cosmetic", "-o", out, a, b, c});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole directory is compared, so a temporary file left behind, or an aligned copy nobody
    // asked for, fails the test.
    EXPECT_EQ(lutest::list_dir(dir.path()),
              (std::vector<std::string>{"a.fit", "b.fit", "c.fit", "s.fit", "s.fit.txt"}));
    // Writes to the same output again, so an existing stack must not stop a run.
    EXPECT_EQ(
        lumkit({"stack", "-q", "--method", "median", "--save-aligned", "-o", out, a, b}).status, 0);
    EXPECT_TRUE(fs::exists(dir.file("b_alg.fit")));
}

TEST_F(Cli, InterruptedStackLeavesNoStackedFile) {
    std::vector<std::string> args = {lutest::program("lumkit"), "stack", "-o", dir.file("s.fit")};
    // Forty frames give the run enough work for the signal to arrive before the stack is done. The
    // shifts stay small: frame 8 moves by 1 and -3 and turns by 0.2 degrees.
    for (int i = 0; i < 40; ++i)
        args.push_back(frame("f" + std::to_string(i) + ".fit", i % 7, -(i % 5), 0.1 * (i % 3),
                             unsigned(i + 1)));
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        std::vector<char*> argv;
        for (auto& s : args)
            argv.push_back(s.data());
        // execv finds the end of the arguments by this null pointer. The strings in args outlive
        // the call, so the bare pointers stay valid.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the
        // test process, and 127 then fails the check for 130.
        _exit(127);
    }
    // The parent must give up its write end, or the read loops below would never see end of file.
    close(err[1]);
    // Interrupt once the run has reported its first step.
    std::string seen;
    char buf[256];
    while (seen.find("lumkit stack: 2/") == std::string::npos) {
        // A read can end in the middle of the marker, so the pieces are joined in seen before the
        // search. End of file or an error also ends the wait.
        const ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, std::size_t(n));
    }
    kill(pid, SIGINT);
    // Reading on until the child closes the pipe keeps it from blocking on a full pipe, or from
    // dying of SIGPIPE, while it shuts down.
    while (read(err[0], buf, sizeof buf) > 0) {
    }
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program has to catch SIGINT and exit by itself; 130 is the shell convention of 128 plus
    // signal number 2.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(fs::exists(dir.file("s.fit")));
}

} // namespace
