// The look-ahead that reads and matches frames (and calibrates lights) on
// worker threads: results in list order, a bounded number of items in
// flight, a failure handed to the taker.
#include "model/luLookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using List = std::vector<int>;

TEST(Lookahead, ResultsComeInListOrderWhateverFinishesFirst) {
    const List items = {5, 0, 3, 1, 4, 2, 0, 5};
    auto work = [](int n) {
        // The first item sleeps 10 ms and the second not at all, so with more than one in flight
        // the second is ready first.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * n));
        return n * 10;
    };
    // One item at a time, a few, and the whole list of eight at once.
    for (std::size_t ahead : {1u, 3u, 8u}) {
        luLookahead<int, List::const_iterator, decltype(work)> run(items.begin(), items.end(),
                                                                   ahead, work);
        for (int n : items)
            EXPECT_EQ(run.next(), n * 10) << "ahead " << ahead;
    }
}

TEST(Lookahead, NoMoreThanAheadItemsBeyondTheLastTaken) {
    const List items(40, 0);
    std::atomic<int> started{0};
    auto work = [&](int) { return ++started; };
    const std::size_t ahead = 3;
    luLookahead<int, List::const_iterator, decltype(work)> run(items.begin(), items.end(), ahead,
                                                               work);
    for (std::size_t taken = 0; taken < items.size(); ++taken) {
        // Gives the workers time to start too many items, if they were going to.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // With none taken, at most 3 may have started; after ten are taken, at most 13.
        EXPECT_LE(started.load(), int(taken + ahead));
        run.next();
    }
    EXPECT_EQ(started.load(), int(items.size()));
}

TEST(Lookahead, AFailureReachesTheTakerAndTheRestGoOn) {
    const List items = {1, 2, 3};
    auto work = [](int n) {
        // The exception leaves work on a worker thread and has to come out of the second next().
        // That call uses up the item, so the one after it returns 3.
        if (n == 2)
            throw std::runtime_error("bad item");
        return n;
    };
    luLookahead<int, List::const_iterator, decltype(work)> run(items.begin(), items.end(), 2, work);
    EXPECT_EQ(run.next(), 1);
    EXPECT_THROW(run.next(), std::runtime_error);
    EXPECT_EQ(run.next(), 3);
}

TEST(Lookahead, LeftEarlyWithItemsPendingEndsCleanly) {
    const List items(100, 1);
    // Declared outside the inner block so that the counter outlives the look-ahead whose workers
    // write to it.
    std::atomic<int> done{0};
    auto work = [&](int n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done += n;
    };
    {
        luLookahead<int, List::const_iterator, decltype(work)> run(items.begin(), items.end(), 4,
                                                                   work);
        run.next();
    }
    // One item was taken and up to four were in flight, so at most 5 of the 100 may have run.
    EXPECT_LE(done.load(), 1 + 4);
}

} // namespace
