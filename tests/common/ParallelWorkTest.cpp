// Work spread over a pool with the calling thread taking part.
#include "common/utils/ParallelWork.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using common::utils::forEachIndex;

// Holds every thread of the pool until released, so that tasks started meanwhile stay queued.
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool) : count_(pool.maxThreadCount())
    {
        for (int i = 0; i < count_; ++i) {
            pool.start([gate = gate_, started = started_] {
                started->release();
                gate->acquire();
            });
        }
        started_->acquire(count_);
    }
    ~HeldPool() { gate_->release(count_); }

private:
    int count_;
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

TEST(ParallelWork, EveryIndexRunsOnceOnTheCallerAndTheHelpers)
{
    QThreadPool helpers;
    helpers.setMaxThreadCount(3);
    std::vector<std::atomic<int>> runs(2000);
    forEachIndex(helpers, qsizetype(runs.size()), [&](qsizetype index) { ++runs[size_t(index)]; });
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    helpers.waitForDone();
}

// The helpers' pool is full: the caller does every index itself instead of waiting for helpers
// that are still queued, as a task of that same pool would have to.
TEST(ParallelWork, TheCallerDoesTheWorkWhileEveryHelperIsQueued)
{
    QThreadPool helpers;
    helpers.setMaxThreadCount(1);
    std::atomic<int> elsewhere{0};
    int done = 0;
    {
        HeldPool held(helpers);
        QThread* const caller = QThread::currentThread();
        forEachIndex(helpers, 50, [&](qsizetype) {
            if (QThread::currentThread() != caller) ++elsewhere;
            ++done;
        });
    }
    EXPECT_EQ(done, 50);
    EXPECT_EQ(elsewhere.load(), 0);
    // The queued helpers find nothing left once they run.
    helpers.waitForDone();
    EXPECT_EQ(done, 50);
}

TEST(ParallelWork, TheFirstFailureStopsTheRunAndIsRethrown)
{
    QThreadPool helpers;
    helpers.setMaxThreadCount(1);
    HeldPool held(helpers);
    std::vector<qsizetype> ran;
    try {
        forEachIndex(helpers, 20, [&](qsizetype index) {
            ran.push_back(index);
            if (index == 4) throw std::runtime_error("unreadable file 5");
        });
        FAIL() << "the failure was not rethrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unreadable file 5");
    }
    EXPECT_EQ(ran, (std::vector<qsizetype>{0, 1, 2, 3, 4}));
}

} // namespace
