#include "faults.h"
#include "fits_fixture.h"
#include "testsupport.h"
#include "write_faults.h"

#include "lucore/luImageStacker.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using caltest::flat_image;

const std::string old_bytes = "an older output that must survive";

/// One command whose output cannot be written, and the file it would replace.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string kept; ///< an existing output, left as it was
};

class WriteFaults : public ::testing::Test {
protected:
    std::string image(const std::string& name, std::uint32_t value) {
        caltest::write_fits(dir.file(name), flat_image(6, 4, value, 10.0));
        return dir.file(name);
    }
    /// The commands of this area writing into `out`, each over an older output.
    std::vector<Case> cases(const std::string& out) {
        const std::string l1 = image("l1.fit", 1000), l2 = image("l2.fit", 1100);
        const std::string bias = image("bias.fit", 100);
        return {
            {"calibrate",
             {"calibrate", "-q", "-o", out, "--bias", bias, l1, l2},
             out + "/l1_cal.fit"},
            {"master", {"master", "bias", "-q", "-o", out + "/m.fit", l1, l2}, out + "/m.fit"},
            {"diff", {"diff", l1, l2, out + "/d.fit"}, out + "/d.fit"},
            {"convert", {"convert", "-q", "-o", out, l1}, out + "/l1_b.fit"},
        };
    }
    /// Runs each case: exit status 1, nothing listed as written, the folder
    /// and the reason named, and the older output byte for byte as it was.
    template <class Run>
    void expect_refused(const std::vector<Case>& all, const std::string& out, Run run,
                        const std::string& reason) {
        for (const Case& c : all) {
            std::vector<std::string> argv{lutest::program("lumkit")};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const auto r = run(argv);
            EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_NE(r.err.find(out), std::string::npos) << c.what << ": " << r.err;
            EXPECT_NE(r.err.find(reason), std::string::npos) << c.what << ": " << r.err;
            EXPECT_EQ(lutest::read_file(c.kept), old_bytes) << c.what;
        }
    }

    lutest::TempDir dir;
};

TEST_F(WriteFaults, ReadOnlyFolderFailsAndKeepsTheOlderFiles) {
    if (!faults::root())
        GTEST_SKIP() << "needs root to run as another user";
    const std::string out = dir.file("ro");
    fs::create_directory(out);
    const auto all = cases(out);
    for (const Case& c : all)
        lutest::write_file(c.kept, old_bytes);
    faults::make_read_only(out);
    expect_refused(all, out, faults::run_unprivileged, "");
}

TEST_F(WriteFaults, FullDiskFailsWithTheReasonAndKeepsTheOlderFiles) {
    lutest::SmallTmpfs disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string out = fs::path(disk.file("x")).parent_path().string();
    const auto all = cases(out);
    for (const Case& c : all)
        lutest::write_file(c.kept, old_bytes);
    faults::fill(out);
    expect_refused(
        all, out, [](const std::vector<std::string>& argv) { return lutest::run(argv); },
        "No space left on device");
    std::vector<std::string> left = faults::names_in(out);
    EXPECT_EQ(left,
              (std::vector<std::string>{"d.fit", "filler", "l1_b.fit", "l1_cal.fit", "m.fit"}))
        << "no temporary files are left behind";
}

// A light whose output cannot be written (its name is taken by a folder) is
// reported and not listed; the lights around it are written.
TEST_F(WriteFaults, CalibrationGoesOnPastALightThatCannotBeWritten) {
    caltest::Recorder rec;
    luImageStacker stacker(&rec);
    const std::string out = dir.file("out") + "/";
    fs::create_directories(out + "l2_cal.fit");
    std::list<std::string> written;
    EXPECT_FALSE(stacker.calibrate_Light(
        {image("l1.fit", 1000), image("l2.fit", 1100), image("l3.fit", 1200)},
        image("bias.fit", 100), "", "", out, luImageStacker::default_names, written));
    EXPECT_EQ(written, (std::list<std::string>{out + "l1_cal.fit", out + "l3_cal.fit"}));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].rfind("could not write " + out + "l2_cal.fit", 0), 0u)
        << rec.messages[0];
    EXPECT_EQ(rec.steps, 3);
    EXPECT_EQ(caltest::read_fits(out + "l3_cal.fit").at(0, 0), 1100u);
}

} // namespace
