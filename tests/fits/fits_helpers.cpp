/*
 * Connects the FITS tests to outside tools and to the image factory. Python snippets go through
 * one runner that records a test failure on a non-zero exit and still returns the output. Reading
 * a file back with astropy builds on that runner: the snippet prints lines tagged V, T, K or C
 * with tab-separated fields, and the C++ side sorts them into a struct. The remaining helpers
 * condense fitsverify's result to a string and copy pixels out of an opened image.
 */
#include "fits_helpers.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <sstream>

namespace fitstest {

std::string astropy(const std::string& code, const std::vector<std::string>& args) {
    // The imports come first, so a snippet can use sys, np and fits at once.
    const auto r = lutest::run_python(
        "import sys\nimport numpy as np\nfrom astropy.io import fits\n" + code, args);
    EXPECT_EQ(r.status, 0) << "python failed: " << r.err;
    return r.out;
}

std::string fitsverify_problems(const std::string& path) {
    const auto r = lutest::run({LUMKIT_FITSVERIFY, "-q", path});
    EXPECT_NE(r.status, -1) << "fitsverify could not run";
    if (r.out.find("verification OK") != std::string::npos && r.status == 0)
        return {};
    return r.out + r.err;
}

std::unique_ptr<luImageFile> open_image(const std::string& path) {
    return std::unique_ptr<luImageFile>(luImageFile::open(path));
}

std::vector<std::uint32_t> mono_values(luImageFile& file) {
    const std::uint32_t* data = file.body()->imageBufferMonochrome();
    if (!data)
        return {};
    // The sizes are widened before multiplying, so the product is not computed in int.
    return {data, data + std::size_t(file.xdim()) * std::size_t(file.ydim())};
}

AstropyImage astropy_read(const std::string& path) {
    const std::string out = astropy(R"(
with fits.open(sys.argv[1]) as h:
    hdu = next(x for x in h if x.is_image and x.data is not None)
    d = np.asarray(hdu.data, dtype=np.float64).ravel()
    print('V\t' + ' '.join(str(-1 if np.isnan(v) else int(v)) for v in d))
    seen = set()
    for c in hdu.header.cards:
        if c.keyword == 'COMMENT':
            print('T\t' + str(c.value))
        elif c.keyword not in seen:
            seen.add(c.keyword)
            print('K\t%s\t%s' % (c.keyword, c.value))
            print('C\t%s\t%s' % (c.keyword, c.comment))
)",
                                    {path});
    AstropyImage image;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Cutting at the first two tabs leaves later tabs in the value: "K\tEXPTIME\t12.5" gives
        // kind K, key EXPTIME and value 12.5.
        const auto tab = line.find('\t');
        const std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
        const auto tab2 = rest.find('\t');
        if (kind == "V") {
            std::istringstream in(rest);
            long long v = 0;
            while (in >> v)
                image.values.push_back(v);
        } else if (kind == "T") {
            image.comment_cards.push_back(rest);
        } else if (kind == "K") {
            image.keys[rest.substr(0, tab2)] = rest.substr(tab2 + 1);
        } else if (kind == "C") {
            image.comments[rest.substr(0, tab2)] = rest.substr(tab2 + 1);
        }
    }
    return image;
}

} // namespace fitstest
