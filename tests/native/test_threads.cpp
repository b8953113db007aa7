#include <atomic>
#include <cfenv>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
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
        std::atomic<int> after{0};
        EXPECT_EQ(run_on_threads(c.threads, 100, [&](int, int) { after++; }), c.threads) << c.what;
        EXPECT_EQ(after.load(), 100) << c.what << ": the next call";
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

// Runs fn(slot) once on each of `threads` slots: every item waits (up to ten
// seconds) until all have begun, so no thread takes two and every slot takes
// part.  Returns the threads used.
int on_every_slot(int threads, const std::function<void(int slot)> &fn)
{
    std::atomic<int> begun{0};
    return run_on_threads(threads, threads, [&](int, int slot) {
        fn(slot);
        begun++;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (begun.load() < threads && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
}

// A call from inside an item, or from another thread while a call runs,
// runs on its own thread alone (where it asks stop() too) and returns.
TEST(RunOnThreads, ACallInsideAnotherRunsOnItsOwnThread)
{
    std::atomic<int> runs{0}, astray{0}, alone{0};
    const auto inner = [&] {
        const std::thread::id here = std::this_thread::get_id();
        const auto on_here = [&] {
            if (std::this_thread::get_id() != here) astray++;
        };
        const int used = run_on_threads(4, 10, [&](int, int slot) {
            on_here();
            if (slot != 0) astray++;
            runs++;
        }, [&] {
            on_here();
            return false;
        });
        if (used == 1) alone++;
    };
    EXPECT_EQ(on_every_slot(3, [&](int slot) {
        inner();
        if (slot == 1) std::thread(inner).join();
    }), 3);
    EXPECT_EQ(alone.load(), 4);
    EXPECT_EQ(runs.load(), 40);
    EXPECT_EQ(astray.load(), 0);
}

// Every slot's thread runs under the caller's rounding, also once the
// caller changed it after the team was made.
TEST(RunOnThreads, ItemsRunInTheCallersFloatingPointEnvironment)
{
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        volatile double one = 1.0, three = 3.0;
        const double expected = one / three;
        std::vector<double> got(4);
        std::vector<int> modes(4);
        EXPECT_EQ(on_every_slot(4, [&](int slot) {
            modes[slot] = std::fegetround();
            got[slot] = one / three;
        }), 4);
        for (int slot = 0; slot < 4; slot++) {
            EXPECT_EQ(modes[slot], mode) << "slot " << slot;
            EXPECT_EQ(got[slot], expected) << "slot " << slot << ", mode " << mode;
        }
    }
    std::fesetround(saved);
}

#if defined(__linux__)
long kernel_thread_id() { return (long)syscall(SYS_gettid); }

// The kernel's id of each slot's thread, slot 0 first.
std::vector<long> slot_threads(int threads)
{
    std::vector<long> id((size_t)threads, 0);
    const int used = on_every_slot(threads, [&](int slot) { id[(size_t)slot] = kernel_thread_id(); });
    if (used != threads) id.clear();
    return id;
}

int threads_of_process()
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent *e = readdir(tasks))
        if (e->d_name[0] != '.') count++;
    closedir(tasks);
    return count;
}

// An ended thread may stay listed for a moment after it was joined.
int threads_of_process_settled(int expected)
{
    int count = threads_of_process();
    for (int tries = 0; count != expected && tries < 1000; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threads_of_process();
    }
    return count;
}

// The team keeps its threads from call to call, each slot on the same
// thread, and grows by the threads that a larger count lacks; stopped, it
// ends them all, and the next call makes new ones.
TEST(ThreadTeam, KeepsItsThreadsGrowsAndStops)
{
    stop_thread_team();
    std::map<int, long> thread_of_slot;
    for (int threads : {2, 4, 3, 6, 6, 2}) {
        const std::vector<long> id = slot_threads(threads);
        ASSERT_EQ(id.size(), (size_t)threads) << threads << " threads";
        EXPECT_EQ(id[0], kernel_thread_id());
        for (int slot = 1; slot < threads; slot++) {
            const auto kept = thread_of_slot.emplace(slot, id[(size_t)slot]).first;
            EXPECT_EQ(id[(size_t)slot], kept->second) << "slot " << slot << " of " << threads;
        }
    }
    std::set<long> helpers;
    for (const auto &slot : thread_of_slot) helpers.insert(slot.second);
    EXPECT_EQ(helpers.size(), 5u);

    const int without_team = threads_of_process() - 5;
    stop_thread_team();
    EXPECT_EQ(threads_of_process_settled(without_team), without_team);
    stop_thread_team();   // none to stop
    const std::vector<long> again = slot_threads(3);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(helpers.count(again[1]) + helpers.count(again[2]), 0u);
}

// The team's threads stay while R runs: signals are left to the caller's.
TEST(ThreadTeam, LeavesSignalsToTheCaller)
{
    std::vector<int> blocked(3);
    EXPECT_EQ(on_every_slot(3, [&](int slot) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked[(size_t)slot] = sigismember(&mask, SIGINT) + sigismember(&mask, SIGCHLD);
    }), 3);
    EXPECT_EQ(blocked, (std::vector<int>{0, 2, 2}));
}

#if defined(__SANITIZE_THREAD__)
#define ZELMOR_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELMOR_TSAN_BUILD 1
#endif
#endif

// A child of fork() has none of its parent's threads: it makes a team of its
// own, and the parent's goes on serving.  (ThreadSanitizer ends a child of a
// threaded process that starts threads.)
TEST(ThreadTeam, AChildOfForkMakesATeamOfItsOwn)
{
#ifdef ZELMOR_TSAN_BUILD
    GTEST_SKIP() << "ThreadSanitizer forbids threads in a child of a threaded process";
#else
    const std::vector<long> parent = slot_threads(3);
    ASSERT_EQ(parent.size(), 3u);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(20);   // a team waiting for its parent's threads hangs
        const std::vector<long> first = slot_threads(3), second = slot_threads(3);
        bool own = first.size() == 3 && first[0] == kernel_thread_id() && second == first;
        for (size_t slot = 1; own && slot < 3; slot++)
            own = first[slot] != parent[1] && first[slot] != parent[2] && first[slot] != first[0];
        _exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's threads were not a team of its own";
    EXPECT_EQ(slot_threads(3), parent);
#endif
}
#endif

}  // namespace
