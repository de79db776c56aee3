/*
 * Runs the lumkit program as a separate process and checks its exit status, its error text and the
 * files it leaves. The convert tests cover naming, folder creation and partial failure; the avi
 * tests make a video, export it back and interrupt a long run. Across them a status of 0 means
 * complete success, 1 a failed or partial job, 2 wrong usage and 130 an interrupted run.
 */
#include "fixtures.h"
#include "testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;
using seqtest::files_in;
using Strings = std::vector<std::string>;

namespace {

// Takes the arguments by value because the program path has to be put in front of them before the
// run.
lutest::CommandResult lumkit(Strings args) {
    args.insert(args.begin(), lutest::program("lumkit"));
    return lutest::run(args);
}

std::uint32_t wave(int x, int y) {
    return std::uint32_t(2000 + 40 * x + 10 * y);
}

} // namespace

TEST(LumkitConvert, WritesEveryFileAndNamesTheUnreadableOnes) {
    lutest::TempDir dir;
    seqtest::write_fits16(dir.file("a.fit"), 20, 10, wave);
    seqtest::write_fits16(dir.file("b.fit"), 20, 10, wave);
    lutest::write_file(dir.file("bad.fit"), "not a FITS file");
    // Neither made nor cnv exists yet, so the command has to create both levels.
    const std::string out = dir.file("made/cnv");
    auto r = lumkit({"convert", "-q", "-o", out, "--format", "TIF", "--colour", "grey",
                     dir.file("a.fit"), dir.file("b.fit")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The format was given as TIF, yet the extension comes out in lower case.
    EXPECT_EQ(files_in(out), (Strings{"a_gr.tif", "b_gr.tif"}));

    // Without --format and --colour the command writes FITS colour planes, here sorted into
    // subfolders. The good file stands between two bad ones, so it is converted only if the run
    // goes on after a failure.
    r = lumkit({"convert", "-q", "-o", out, "--subfolders", dir.file("bad.fit"), dir.file("a.fit"),
                dir.file("missing.fit")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.fit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 3 files could not be converted"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(out + "/R"), Strings{"a_r.fit"});
}

TEST(LumkitConvert, AnOutputFolderThatCannotBeMadeIsAnError) {
    lutest::TempDir dir;
    seqtest::write_fits16(dir.file("a.fit"), 8, 8, wave);
    lutest::write_file(dir.file("file"), "x");
    // One path is an existing plain file and the other lies beneath it, so neither can become a
    // folder.
    for (const std::string& out : {dir.file("file"), dir.file("file/sub")}) {
        const auto r = lumkit({"convert", "-o", out, dir.file("a.fit")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("lumkit convert: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(files_in(dir.path().string()), (Strings{"a.fit", "file"}));
}

TEST(LumkitAvi, CreateAndExportBack) {
    lutest::TempDir dir;
    Strings frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(dir.file("p" + std::to_string(i) + ".fit"));
        seqtest::write_fits16(frames.back(), 64, 40, [i](int x, int y) { return wave(x, y) + i; });
    }
    Strings args{"avi",   "create",  "-q",       "-o",         dir.file("p.avi"),
                 "--fps", "10",      "--method", "dynbb",      "--offset2",
                 "4000",  "--gamma", "1.5",      "--resample", "0.5"};
    args.insert(args.end(), frames.begin(), frames.end());
    auto r = lumkit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto probe = seqtest::probe_video(dir.file("p.avi"));
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("width"), "32");
    EXPECT_EQ(probe.at("height"), "20");
    EXPECT_EQ(probe.at("r_frame_rate"), "10/1");
    EXPECT_EQ(probe.at("nb_read_frames"), "4");

    // The exp folder does not exist before this call. With no --basename, the exported frames take
    // the stem of the video, p, and a four-digit number that starts at 0.
    r = lumkit({"avi", "export", "-q", dir.file("p.avi"), "-o", dir.file("exp"), "--stretch16",
                "--exposure", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(dir.file("exp")),
              (Strings{"p_0000.fit", "p_0001.fit", "p_0002.fit", "p_0003.fit"}));
    r = lumkit({"avi", "export", "-q", dir.file("p.avi"), "-o", dir.file("exp"), "--basename",
                "jup", "--channel", "raw-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("exp/jup_0003.fit")));
}

TEST(LumkitAvi, FailuresAndUsageErrors) {
    lutest::TempDir dir;
    seqtest::write_fits16(dir.file("a.fit"), 16, 16, wave);
    seqtest::write_fits16(dir.file("wide.fit"), 32, 16, wave);
    lutest::write_file(dir.file("junk.avi"), std::string(3000, 'x'));
    // The order of the cases matters: the fourth writes z.avi, which the last two then use as
    // input. The empty text of the usage errors is found in any string, so those cases check the
    // status alone.
    const struct {
        Strings args;
        int status;
        const char* text;
    } cases[] = {
        {{"avi", "create", "-o", dir.file("x.avi"), dir.file("missing.fit")},
         1,
         "no video written"},
        {{"avi", "create", "-o", dir.file("none/x.avi"), dir.file("a.fit")},
         1,
         "Could not create new file: "},
        {{"avi", "create", "-o", dir.file("y.avi"), dir.file("a.fit"), dir.file("wide.fit")},
         1,
         "Incompatible image dimensions, run aborted\nlumkit avi create: stopped; "},
        {{"avi", "create", "-o", dir.file("z.avi"), dir.file("a.fit"), dir.file("missing.fit")},
         1,
         "1 of 2 files could not be read"},
        {{"avi", "create", "-o", dir.file("x.avi"), "--method", "DynXX", dir.file("a.fit")}, 2, ""},
        {{"avi", "create", "-o", dir.file("x.avi"), "--gamma", "0", dir.file("a.fit")}, 2, ""},
        {{"avi", "export", dir.file("junk.avi"), "-o", dir.file("e")}, 1, "cannot read"},
        {{"avi", "export", dir.file("z.avi"), "-o", dir.file("a.fit")}, 1, "is not a folder"},
        {{"avi", "export", dir.file("z.avi"), "-o", dir.file("e"), "--channel", "red"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = lumkit(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Both commands ended with status 1 but still left a playable video holding the one frame that
    // could be used.
    EXPECT_EQ(seqtest::probe_video(dir.file("y.avi")).at("nb_read_frames"), "1");
    EXPECT_EQ(seqtest::probe_video(dir.file("z.avi")).at("nb_read_frames"), "1");
    // Neither the unreadable video nor the wrong channel name may leave an output folder behind.
    EXPECT_FALSE(fs::exists(dir.file("e")));
}

TEST(LumkitAvi, InterruptedCreateLeavesAValidVideo) {
    lutest::TempDir dir;
    const std::string frame = dir.file("big.fit");
    seqtest::write_fits16(frame, 1200, 1000, wave);
    Strings args{"avi", "create", "-o", dir.file("cut.avi")};
    // The same large frame is listed 300 times, at 1200 * 1000 * 3 = 3.6 million bytes each in the
    // video, so the run lasts long enough to be interrupted.
    args.insert(args.end(), 300, frame);
    args.insert(args.begin(), lutest::program("lumkit"));
    const auto [status, out, err] = lutest::run_interrupted(args, 2);
    // By shell convention 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("holds the ([0-9]+) frames written"))) << err;
    // The count in the message is compared with the frames that can be read back, so the message
    // and the video have to agree.
    const int frames = std::stoi(m[1]);
    EXPECT_GE(frames, 2);
    EXPECT_LT(frames, 300);
    const auto probe = seqtest::probe_video(dir.file("cut.avi"));
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(frames));
}
