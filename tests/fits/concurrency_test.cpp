// Threads opening good and bad files and saving, while another reads the
// error header.
#include "fits_helpers.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs four opener threads against one reader. The threads count mismatches in an atomic, and the
// main thread checks the total once all of them have joined.
TEST(FitsConcurrency, OpensInParallelWithErrorReaders) {
    lutest::TempDir d;
    // The values run from 0 to 3071, so each fits in 16 bits and a round trip must be exact.
    std::vector<std::uint32_t> v(64 * 48);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::uint32_t(i);
    luFitsFile w;
    w.params().set_params(16, 2, 64, 48);
    luFitsFile::saveOptions o;
    ASSERT_TRUE(w.saveToFile(d.file("good.fit"), v.data(), &o));
    lutest::write_file(d.file("bad.fit"), std::string(2880, 'x'));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t) {
        openers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // At the same i, threads 0 and 2 take the good file while 1 and 3 take the bad
                // one.
                const bool good = (i + t) % 2 == 0;
                auto f = fitstest::open_image(d.file(good ? "good.fit" : "bad.fit"));
                if (good != (f != nullptr))
                    ++failures;
                if (f && fitstest::mono_values(*f) != v)
                    ++failures;
                luFitsFile out;
                out.params().set_params(16, 2, 64, 48);
                luFitsFile::saveOptions so;
                // Each thread saves under its own name, so no two write the same file, but it does
                // so 40 times, so a save must succeed over an existing file.
                if (!out.saveToFile(d.file("out" + std::to_string(t) + ".fit"), v.data(), &so))
                    ++failures;
                luFitsFile raw;
                if (raw.open(d.file("bad.fit"), true) ||
                    std::none_of(raw.begin(), raw.end(),
                                 [](const auto& c) { return c.first == "cfitsio"; }))
                    ++failures;
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            // The lock is held for the whole loop, because the openers run while the list is
            // walked.
            std::lock_guard lock(luImageFile::errors_mutex());
            for (const auto& pair : luImageFile::errors())
                if (pair.first.empty() && pair.second.empty())
                    ++failures;
        }
    });
    for (auto& t : openers)
        t.join();
    // Set after the openers have joined, so the reader runs alongside all their work; joining it
    // before this would wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
