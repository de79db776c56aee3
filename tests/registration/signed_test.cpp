// Star detection and registration on signed FITS (BITPIX 16 without BZERO,
// BITPIX 32) whose background lies below zero, as dark-subtracted frames and
// archive data have it. Each signed file is its unsigned twin less an offset,
// written by astropy; the stars must be the twin's.
#include "synthetic.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

long long statistic(const std::vector<std::string>& out, std::size_t line) {
    return std::stoll(out.at(line).substr(out.at(line).find('\t') + 1));
}

lutest::CommandResult lumkit(std::vector<std::string> args) {
    args.insert(args.begin(), lutest::program("lumkit"));
    return lutest::run(args);
}

/// Writes `twin` less `offset` as a signed FITS of `dtype` (int16 or int32).
void write_signed(const std::string& twin, const std::string& path, const std::string& dtype,
                  int offset) {
    const auto made = lutest::run_python(
        "import sys, numpy as np\nfrom astropy.io import fits\n"
        "d = fits.getdata(sys.argv[1]).astype(np.int64) - int(sys.argv[4])\n"
        "fits.PrimaryHDU(d.astype(sys.argv[3])).writeto(sys.argv[2])\n"
        "h = fits.getheader(sys.argv[2])\n"
        "assert 'BZERO' not in h and h['BITPIX'] == np.dtype(sys.argv[3]).itemsize * 8\n"
        "assert d.min() < 0\n",
        {twin, path, dtype, std::to_string(offset)});
    ASSERT_EQ(made.status, 0) << made.err;
}

class Signed : public ::testing::Test {
protected:
    lutest::TempDir dir;
    const std::vector<regtest::Star> sky = regtest::catalogue(90, 320, 240, 30, 41);

    std::string frame(const std::string& name, double dx, double dy, unsigned seed = 1) {
        const std::string path = dir.file(name);
        const auto f = regtest::render(sky, 320, 240, regtest::similarity(dx, dy, 0, 1, 320, 240),
                                       1.3, 1000, 3, seed);
        EXPECT_TRUE(regtest::write_fits(f, path));
        return path;
    }
};

TEST_F(Signed, StarsOfASignedFrameAreThoseOfItsUnsignedTwin) {
    const std::string twin = frame("twin.fit", 0, 0);
    const auto expected = lumkit({"stars", twin});
    ASSERT_EQ(expected.status, 0) << expected.err;
    const auto want = regtest::lines(expected.out);
    ASSERT_GT(statistic(want, 4), 20);
    for (const std::string dtype : {"int16", "int32"}) {
        SCOPED_TRACE(dtype);
        const std::string path = dir.file(dtype + ".fit");
        write_signed(twin, path, dtype, 1300);
        const auto got = lumkit({"stars", path});
        ASSERT_EQ(got.status, 0) << got.err;
        const auto have = regtest::lines(got.out);
        ASSERT_EQ(have.size(), want.size()) << got.out;
        // min, average, damped max and limit in the file's own values.
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_EQ(statistic(have, s), statistic(want, s) - 1300) << have[s];
        EXPECT_LT(statistic(have, 1), 0) << "the background is below zero";
        for (std::size_t i = 4; i < want.size(); ++i)
            EXPECT_EQ(have[i], want[i]);
    }
}

TEST_F(Signed, SignedFramesAreMatchedOnTheirStars) {
    const std::string a = dir.file("a.fit"), b = dir.file("b.fit");
    write_signed(frame("twin_a.fit", 0, 0, 1), a, "int16", 1300);
    write_signed(frame("twin_b.fit", 7.5, -4.25, 2), b, "int16", 1300);
    const std::string out = dir.file("stack.fit");
    const auto r = lumkit({"stack", "-o", out, a, b});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("accepted  b.fit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stacked 2 of 2 frames"), std::string::npos) << r.out;
}

// Values below 0 enter the stack as 0: the stack of the signed frames is that
// of their twins clipped at the offset, up to the slightly different star
// positions that the clipped background gives (before, negative values
// wrapped round to values near 2^32 and the background came out at the top).
TEST_F(Signed, ValuesBelowZeroStackAsZero) {
    std::vector<std::string> frames, clipped;
    const double shifts[][2] = {{0, 0}, {7.5, -4.25}, {-3.25, 5.5}};
    for (int i = 0; i < 3; ++i) {
        const std::string twin =
            frame("twin" + std::to_string(i) + ".fit", shifts[i][0], shifts[i][1], unsigned(i + 1));
        frames.push_back(dir.file("s" + std::to_string(i) + ".fit"));
        write_signed(twin, frames.back(), "int16", 1300);
        clipped.push_back(dir.file("c" + std::to_string(i) + ".fit"));
        const auto made = lutest::run_python(
            "import sys, numpy as np\nfrom astropy.io import fits\n"
            "d = fits.getdata(sys.argv[1]).astype(np.int64) - 1300\n"
            "fits.PrimaryHDU(np.clip(d, 0, None).astype(np.uint16)).writeto(sys.argv[2])\n",
            {twin, clipped.back()});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    for (const std::string method : {"sum", "mean"}) {
        SCOPED_TRACE(method);
        std::vector<std::string> a{"stack", "-q", "--method",
                                   method,  "-o", dir.file(method + "_s.fit")};
        std::vector<std::string> b{"stack", "-q", "--method",
                                   method,  "-o", dir.file(method + "_c.fit")};
        a.insert(a.end(), frames.begin(), frames.end());
        b.insert(b.end(), clipped.begin(), clipped.end());
        ASSERT_EQ(lumkit(a).status, 0);
        ASSERT_EQ(lumkit(b).status, 0);
        const auto same = lutest::run_python(
            "import sys, numpy as np\nfrom astropy.io import fits\n"
            "s = fits.getdata(sys.argv[1]).astype(float); c = "
            "fits.getdata(sys.argv[2]).astype(float)\n"
            "print(int(np.median(s)), int(np.corrcoef(s.ravel(), c.ravel())[0, 1] > 0.999))\n",
            {dir.file(method + "_s.fit"), dir.file(method + "_c.fit")});
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, "0 1\n");
    }
}

} // namespace
