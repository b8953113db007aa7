#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "r/threads_entry.h"
#include "support/threads.h"
#include "r_double.h"

namespace {

// The two variables that the setting reads, put back as they were.
class ThreadSettingTest : public RTest {
protected:
    const char *names[2] = {"ZELMOR_NUM_THREADS", "OMP_THREAD_LIMIT"};
    std::string saved[2];
    bool had[2] = {false, false};

    void SetUp() override
    {
        RTest::SetUp();
        for (int v = 0; v < 2; v++) {
            const char *value = std::getenv(names[v]);
            had[v] = value != nullptr;
            if (had[v]) saved[v] = value;
            unsetenv(names[v]);
        }
        set_thread_setting(0);
    }
    void TearDown() override
    {
        for (int v = 0; v < 2; v++) {
            if (had[v]) setenv(names[v], saved[v].c_str(), 1);
            else unsetenv(names[v]);
        }
        set_thread_setting(0);
        RTest::TearDown();
    }

    static int half_the_cores() { return std::max(1, available_cores() / 2); }
};

#if defined(__linux__)
// Confined to some of the machine's cores, the default is half of those.
TEST_F(ThreadSettingTest, DefaultCountsTheCoresTheProcessMayUse)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(available_cores(), CPU_COUNT(&all));
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; cpu++)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), taken++;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const int cores = available_cores(), setting = thread_setting();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(cores, CPU_COUNT(&some));
    EXPECT_EQ(setting, std::max(1, CPU_COUNT(&some) / 2));
}
#endif

TEST_F(ThreadSettingTest, DefaultIsHalfTheCoresOrTheEnvironmentsCount)
{
    EXPECT_EQ(thread_setting(), half_the_cores());
    struct Case {
        const char *value;
        int expected;   // 0: the cores' default
    } cases[] = {{"3", 3}, {"1", 1}, {"100000", 1024}, {"0", 0}, {"-2", 0}, {"3x", 0}, {"x", 0}, {"", 0}};
    for (const Case &c : cases) {
        setenv("ZELMOR_NUM_THREADS", c.value, 1);
        EXPECT_EQ(thread_setting(), c.expected ? c.expected : half_the_cores()) << "'" << c.value << "'";
    }
}

TEST_F(ThreadSettingTest, SetCountOverridesTheEnvironmentUntilReset)
{
    setenv("ZELMOR_NUM_THREADS", "3", 1);
    set_thread_setting(5);
    EXPECT_EQ(thread_setting(), 5);
    set_thread_setting(1 << 20);
    EXPECT_EQ(thread_setting(), 1024);
    for (int reset : {0, -4}) {
        set_thread_setting(5);
        set_thread_setting(reset);
        EXPECT_EQ(thread_setting(), 3) << reset;
    }
    int count = 6;
    zelmor_set_threads(&count);
    EXPECT_EQ(count, 6);
    count = 0;
    zelmor_set_threads(&count);
    EXPECT_EQ(count, 3);
}

// OMP_THREAD_LIMIT bounds whatever asked for more; a value that is not a
// positive whole number bounds nothing.
TEST_F(ThreadSettingTest, NeverAboveTheThreadLimit)
{
    setenv("OMP_THREAD_LIMIT", "2", 1);
    set_thread_setting(5);
    EXPECT_EQ(thread_setting(), 2);
    int count = 8;
    zelmor_set_threads(&count);
    EXPECT_EQ(count, 2);
    set_thread_setting(0);
    setenv("ZELMOR_NUM_THREADS", "7", 1);
    EXPECT_EQ(thread_setting(), 2);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    EXPECT_EQ(thread_setting(), 1);
    for (const char *ignored : {"0", "-1", "many", ""}) {
        setenv("OMP_THREAD_LIMIT", ignored, 1);
        EXPECT_EQ(thread_setting(), 7) << "'" << ignored << "'";
    }
}

// Every item runs once, on a slot below the threads used; more threads than
// items use one thread per item.
TEST(RunOnThreads, EveryItemOnceOnSlotsOfItsOwn)
{
    struct Case {
        int threads, items, used;
    } cases[] = {{1, 50, 1}, {4, 1000, 4}, {9, 5, 5}, {0, 3, 1}, {-2, 3, 1}, {3, 0, 1}};
    for (const Case &c : cases) {
        std::vector<std::atomic<int>> runs(c.items), slot_of(c.items);
        const int used = run_on_threads(c.threads, c.items, [&](int item, int slot) {
            runs[item]++;
            slot_of[item] = slot;
        });
        EXPECT_EQ(used, c.used) << c.threads << " threads, " << c.items << " items";
        for (int i = 0; i < c.items; i++) {
            EXPECT_EQ(runs[i].load(), 1) << "item " << i;
            EXPECT_TRUE(slot_of[i] >= 0 && slot_of[i] < used) << "item " << i;
        }
    }
}

// An exception reaches the caller once no thread runs an item any more: a
// helper's, and the caller's own, thrown while its helpers are at work.
// Alone, the caller takes no item after it.
TEST(RunOnThreads, AnExceptionReachesTheCallerAfterEveryThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        const char *what;
        int threads;
        std::function<bool(int item)> throws_at;
    } cases[] = {
        {"a helper's", 4, [caller](int) { return std::this_thread::get_id() != caller; }},
        {"the caller's", 4, [caller](int) { return std::this_thread::get_id() == caller; }},
        {"alone", 1, [](int item) { return item == 3; }},
    };
    for (const Case &c : cases) {
        std::atomic<int> running{0}, runs{0};
        std::atomic<bool> thrown{false};
        try {
            run_on_threads(c.threads, 400, [&](int item, int) {
                running++;
                runs++;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                running--;
                if (c.throws_at(item) && !thrown.exchange(true)) throw std::runtime_error(c.what);
            });
            ADD_FAILURE() << c.what << ": nothing was thrown";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(running.load(), 0) << c.what;
        }
        if (c.threads == 1) {
            EXPECT_EQ(runs.load(), 4);
        }
    }
}

// stop() is asked on the calling thread only, before each item it takes;
// once it says so no item is handed out, and the team ends without a failure.
TEST(RunOnThreads, StopIsAskedOnTheCallingThreadBeforeEachItem)
{
    int asked = 0, runs = 0;
    run_on_threads(1, 10, [&](int, int) { runs++; }, [&] { return ++asked == 3; });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(runs, 2);

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    run_on_threads(3, 300, [&](int, int) { std::this_thread::sleep_for(std::chrono::microseconds(50)); },
                   [&] {
                       if (std::this_thread::get_id() != caller) elsewhere = true;
                       return false;
                   });
    EXPECT_FALSE(elsewhere.load());
}

}  // namespace
