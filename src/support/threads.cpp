#include "support/threads.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// A count far above any machine's cores only costs threads that wait.
constexpr int most_threads = 1024;

int chosen = 0;   // 0: the default

// A positive whole number from the environment, or 0.
int count_from_environment(const char *name)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') return 0;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < 1) return 0;
    return n < most_threads ? (int)n : most_threads;
}

int default_count()
{
    const int asked = count_from_environment("ZELMOR_NUM_THREADS");
    if (asked > 0) return asked;
    const int half = available_cores() / 2;
    return half > most_threads ? most_threads : (half < 1 ? 1 : half);
}

// OMP_THREAD_LIMIT bounds every threaded program of the process; the
// library honours it although it does not use OpenMP.
int limit_from_environment()
{
    const int limit = count_from_environment("OMP_THREAD_LIMIT");
    return limit > 0 ? limit : most_threads;
}

}  // namespace

int available_cores(void)
{
#if defined(__linux__)
    // A process confined to some cores (taskset, a container's cpuset) sees
    // the machine's count in hardware_concurrency, and threads beyond its
    // own cores only queue.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return count;
    }
#endif
    const int count = (int)std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

int thread_setting(void)
{
    const int wanted = chosen > 0 ? chosen : default_count();
    const int limit = limit_from_environment();
    return wanted < limit ? wanted : limit;
}

void set_thread_setting(int count)
{
    chosen = count < 1 ? 0 : (count < most_threads ? count : most_threads);
}
