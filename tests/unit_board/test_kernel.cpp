// The host kernel: events with deadlines, message queues between threads, mutexes, the timer's
// period against the monotonic clock, and the interrupt lock excluding interrupt contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ports/da14695/os/kernel.h"

namespace {

int64_t now_ms() {
    return k_uptime_get();
}

TEST(KernelEvent, WaitTimesOutAtItsDeadline) {
    struct k_event ev;
    k_event_init(&ev);
    int64_t start = now_ms();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_MSEC(50)), 0u);
    // Only the lower bound is checked, as a busy machine may wake the thread late but a wait must
    // not end early.
    EXPECT_GE(now_ms() - start, 50);
    // An absolute deadline in the past returns at once.
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(k_uptime_ticks() - 10)), 0u);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 0u);
}

TEST(KernelEvent, PostFromAnotherThreadEndsTheWait) {
    struct k_event ev;
    k_event_init(&ev);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Posts bits 1 and 2 while the waiter asks for bit 1 only. The wait returns the bits it
        // asked for, 0x2, not the full 0x6.
        k_event_post(&ev, 0x6);
    });
    int64_t start = now_ms();
    EXPECT_EQ(k_event_wait(&ev, 0x2, false, K_SECONDS(5)), 0x2u);
    // Far below the 5 second timeout, so it was the post that ended the wait, with room for a slow
    // scheduler.
    EXPECT_LT(now_ms() - start, 2000);
    poster.join();
    EXPECT_EQ(ev.events, 0x6u);  // waiting without reset consumes nothing
}

TEST(KernelEvent, ResetClearsBeforeWaitingAndWaitAllNeedsEveryBit) {
    struct k_event ev;
    k_event_init(&ev);
    k_event_post(&ev, 1);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 1u);
    EXPECT_EQ(k_event_wait(&ev, 1, true, K_MSEC(20)), 0u) << "an event posted before a resetting wait counts not";
    k_event_post(&ev, 1);
    // Only bit 0 is set at this point. A wait for all of mask 3 then times out with 0 and does not
    // return the part that matched.
    EXPECT_EQ(k_event_wait_all(&ev, 3, false, K_MSEC(20)), 0u);
    k_event_post(&ev, 2);
    EXPECT_EQ(k_event_wait_all(&ev, 3, false, K_NO_WAIT), 3u);
    // Both calls return the events from before the change: clearing bit 0 of 3 returns 3 and
    // leaves 2, and the set returns that 2. Set replaces the whole word, so 8 is left alone, where
    // post would have added to it.
    EXPECT_EQ(k_event_clear(&ev, 1), 3u);
    EXPECT_EQ(k_event_set(&ev, 8), 2u);
    EXPECT_EQ(ev.events, 8u);
}

TEST(KernelMsgq, FullAndEmptyWithoutWaiting) {
    // The ring needs message size times capacity: four messages of 2 bytes.
    char buf[4 * 2];
    struct k_msgq q;
    k_msgq_init(&q, buf, 2, 4);
    uint16_t v = 0;
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -OS_ENOMSG);
    for (uint16_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
    }
    uint16_t extra = 9;
    // A full queue gives a different error for each kind of wait: -OS_ENOMSG when the caller would
    // not wait, -OS_EAGAIN when its time ran out. The empty queue follows the same rule.
    EXPECT_EQ(k_msgq_put(&q, &extra, K_NO_WAIT), -OS_ENOMSG);
    EXPECT_EQ(k_msgq_put(&q, &extra, K_MSEC(10)), -OS_EAGAIN);
    EXPECT_EQ(k_msgq_num_used_get(&q), 4u);
    // Peek leaves the message in place, so the get that follows returns the same 1.
    EXPECT_EQ(k_msgq_peek(&q, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(k_msgq_put(&q, &extra, K_NO_WAIT), 0);  // wraps around the ring
    for (uint16_t want : {2, 3, 4, 9}) {
        EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
        EXPECT_EQ(v, want);
    }
    // Puts a message in first so that the purge has something to remove.
    k_msgq_put(&q, &extra, K_NO_WAIT);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_free_get(&q), 4u);
    EXPECT_EQ(k_msgq_get(&q, &v, K_MSEC(10)), -OS_EAGAIN);
}

TEST(KernelMsgq, TwoThreadsPassEveryMessageInOrder) {
    char buf[8 * 4];
    struct k_msgq q;
    k_msgq_init(&q, buf, 4, 8);
    // 20000 messages go through eight slots, so the ring is reused 2500 times while both threads
    // work on it.
    const uint32_t n = 20000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(k_msgq_put(&q, &i, K_FOREVER), 0);
        }
    });
    uint32_t v;
    bool in_order = true;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(k_msgq_get(&q, &v, K_SECONDS(10)), 0);
        // Collects the order in one flag, which is checked after the producer has been joined.
        in_order = in_order && v == i;
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -OS_ENOMSG);
}

TEST(KernelMutex, RecursiveForTheOwnerExclusiveForOthers) {
    struct k_mutex m;
    k_mutex_init(&m);
    // Unlocking a mutex that nobody holds is -OS_EINVAL, while unlocking one held by another
    // thread is -OS_EPERM, as checked below.
    EXPECT_EQ(k_mutex_unlock(&m), -OS_EINVAL);
    EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    // 1 is neither success nor one of the expected errors, so a result that was never written
    // would show.
    int other_no_wait = 1, other_timed = 1, other_unlock = 1;
    // The contention must come from another thread, since the owner's own lock would succeed
    // again. The join makes the results readable here.
    std::thread([&] {
        other_no_wait = k_mutex_lock(&m, K_NO_WAIT);
        other_timed = k_mutex_lock(&m, K_MSEC(20));
        other_unlock = k_mutex_unlock(&m);
    }).join();
    EXPECT_EQ(other_no_wait, -OS_EBUSY);
    EXPECT_EQ(other_timed, -OS_EAGAIN);
    EXPECT_EQ(other_unlock, -OS_EPERM);
    // Two locks need two unlocks. Only after the second can another thread take the mutex without
    // waiting.
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    std::thread([&] { other_no_wait = k_mutex_lock(&m, K_NO_WAIT); k_mutex_unlock(&m); }).join();
    EXPECT_EQ(other_no_wait, 0);
}

// Atomic because the timer's expiry function writes them in an interrupt context while the test
// thread reads them.
std::atomic<uint32_t> expiries;
std::atomic<bool> expiry_in_isr;

void count_expiry(struct k_timer *timer) {
    (void)timer;
    expiries++;
    expiry_in_isr = k_is_in_isr();
}

TEST(KernelTimer, PeriodFollowsTheMonotonicClock) {
    struct k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    expiries = 0;
    auto start = std::chrono::steady_clock::now();
    k_timer_start(&timer, K_MSEC(1), K_MSEC(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    k_timer_stop(&timer);
    // Measures the time that really passed, since a sleep may last longer than the 300 ms asked
    // for.
    double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double ratio = (double)expiries / elapsed_ms;
    // One expiry per millisecond gives a ratio near 1. For 300 ms the bounds allow from about 150
    // to 315 expiries: generous towards a loaded machine, strict about a timer running faster than
    // the clock.
    EXPECT_GT(ratio, 0.5) << expiries << " expiries in " << elapsed_ms << " ms";
    EXPECT_LT(ratio, 1.05) << expiries << " expiries in " << elapsed_ms << " ms";
    EXPECT_TRUE(expiry_in_isr.load());
    uint32_t after_stop = expiries;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(expiries.load(), after_stop) << "no expiry after k_timer_stop returned";
    EXPECT_EQ(k_timer_remaining_ticks(&timer), 0);
}

TEST(KernelTimer, OneShotFiresOnce) {
    struct k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    expiries = 0;
    // A period of K_NO_WAIT means no repeat. The 60 ms sleep would fit many more 5 ms periods, so
    // a repeating timer would be noticed.
    k_timer_start(&timer, K_MSEC(5), K_NO_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(expiries.load(), 1u);
    EXPECT_EQ(k_timer_status_get(&timer), 1u);
}

std::atomic<bool> held_flag;
std::atomic<bool> saw_flag_held;

void check_lock_expiry(struct k_timer *timer) {
    (void)timer;
    // Once true it stays true, so a single expiry under the lock is not lost among the later ones.
    saw_flag_held = saw_flag_held || held_flag;
    expiries++;
}

TEST(KernelIrqLock, InterruptContextsWaitForTheLock) {
    struct k_timer timer;
    k_timer_init(&timer, check_lock_expiry, nullptr);
    expiries = 0;
    saw_flag_held = false;
    k_timer_start(&timer, K_MSEC(1), K_MSEC(1));
    for (int i = 0; i < 20; ++i) {
        // The lock nests, and the keys are handed back in reverse order. The flag is up only
        // between the two pairs of calls, so an expiry that sees it has run in spite of the lock.
        unsigned int outer = irq_lock();
        unsigned int inner = irq_lock();
        held_flag = true;
        // Three periods of the timer pass here, so expiries fall due while the lock is held. The 1
        // ms sleep after the unlock gives them a chance to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        held_flag = false;
        irq_unlock(inner);
        irq_unlock(outer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    k_timer_stop(&timer);
    // Without any expiry the check of the flag would pass without having tested anything.
    EXPECT_GT(expiries.load(), 0u);
    EXPECT_FALSE(saw_flag_held.load()) << "an expiry ran while the main thread held the interrupt lock";
}

TEST(KernelPollSignal, RaiseCheckReset) {
    struct k_poll_signal sig;
    k_poll_signal_init(&sig);
    // Both start at 9 so that the values checked must have come from the calls.
    unsigned int signaled = 9;
    int result = 9;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    std::thread([&] { k_poll_signal_raise(&sig, -5); }).join();
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -5);
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

void thread_entry(void *p1, void *p2, void *p3) {
    *(int *)p1 = 42;
    (void)p2;
    (void)p3;
}

TEST(KernelThread, CreateRunsAndJoins) {
    struct k_thread t;
    int out = 0;
    ASSERT_EQ(k_thread_create(&t, 1024, thread_entry, &out, nullptr, nullptr, 5, "test"), &t);
    EXPECT_EQ(k_thread_priority_get(&t), 5);
    // The join comes before out is read and before t and out go out of scope, as the thread writes
    // through the pointer to out.
    EXPECT_EQ(k_thread_join(&t, K_SECONDS(5)), 0);
    EXPECT_EQ(out, 42);
    // A thread cannot wait for its own end, so this is refused at once.
    EXPECT_EQ(k_thread_join(k_current_get(), K_NO_WAIT), -OS_EINVAL);
    size_t size = 0;
    EXPECT_NE(k_thread_stack_top(k_current_get(), &size), nullptr);
    EXPECT_GT(size, 0u);
}

}  // namespace
