#include "support/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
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

namespace {

long process_id()
{
#if defined(_WIN32)
    return 0;   // no fork
#else
    return (long)getpid();
#endif
}

// One call's items, shared by the threads that take part.
struct Job {
    const int items;
    const int threads;   // the slots that may take part, the caller's among them
    const ThreadTask *const task;
    fenv_t environment;   // the caller's
    std::atomic<int> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;

    Job(int items, int threads, const ThreadTask *task) : items(items), threads(threads), task(task) {}

    void take_items(int slot)
    {
        bool halt = false;
        try {
            for (int item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
                if (slot == 0 && task->stop(task->stop_data)) {
                    halt = true;
                    break;
                }
                task->work(task->work_data, item, slot);
            }
        } catch (...) {
            halt = true;
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
        if (halt) next.store(items, std::memory_order_relaxed);
    }
};

class Team {
public:
    const long owner = process_id();

    // Only ever one caller at a time (see run_thread_task).
    int run(int threads, int items, const ThreadTask &task)
    {
        grow(threads - 1);
        Job job(items, std::min(threads, 1 + (int)workers.size()), &task);
        fegetenv(&job.environment);
        if (job.threads > 1) {
            {
                std::lock_guard<std::mutex> hold(lock);
                open = &job;
                generation++;
            }
            wake.notify_all();
        }
        job.take_items(0);
        if (job.threads > 1) {
            // A worker that wakes from here on finds nothing to join: the
            // caller need not wait for its wakeup, only for the items taken.
            std::unique_lock<std::mutex> hold(lock);
            open = nullptr;
            finished.wait(hold, [&] { return running == 0; });
        }
        if (job.failure) std::rethrow_exception(job.failure);
        return job.threads;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            quitting = true;
        }
        wake.notify_all();
        for (std::thread &t : workers) t.join();
        workers.clear();
    }

private:
    std::mutex lock;
    std::condition_variable wake;       // workers wait for a job
    std::condition_variable finished;   // the caller waits for the workers in its job
    std::vector<std::thread> workers;   // slot s is workers[s - 1]
    Job *open = nullptr;                // the job a worker may join
    unsigned long generation = 0;       // jobs opened so far
    int running = 0;                    // workers in the open or closing job
    bool quitting = false;

    void grow(int helpers)
    {
        if ((int)workers.size() >= helpers) return;
#if !defined(_WIN32)
        // The threads stay while R runs: they block every signal, which
        // R's handlers then take on R's thread.  (A thread starts with the
        // mask of the one that made it.)
        sigset_t all, kept;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &kept);
#endif
        while ((int)workers.size() < helpers) {
            try {
                workers.emplace_back(&Team::serve, this, (int)workers.size() + 1, generation);
            } catch (...) {
                break;   // the system refuses: fewer helpers, same items
            }
        }
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
#endif
    }

    void serve(int slot, unsigned long seen)
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return quitting || generation != seen; });
            if (quitting) return;
            seen = generation;
            Job *job = open;
            if (job == nullptr || slot >= job->threads) continue;
            running++;
            hold.unlock();
            fesetenv(&job->environment);
            job->take_items(slot);
            hold.lock();
            if (--running == 0) finished.notify_one();
        }
    }
};

// Made on first need and never destroyed by exit(): a static object's
// destructor would join threads after exit() has begun.
Team *team = nullptr;
std::atomic<bool> team_taken{false};

// Runs every item on this thread, as the team would with one thread.
int run_inline(int items, const ThreadTask &task)
{
    Job job(items, 1, &task);
    job.take_items(0);
    if (job.failure) std::rethrow_exception(job.failure);
    return 1;
}

}  // namespace

int run_thread_task(int threads, int items, const ThreadTask &task)
{
    if (threads > items) threads = items;
    if (threads < 1) threads = 1;
    // A call from inside an item finds the team taken by its caller, as does
    // another thread's call meanwhile (or one of the child of a process
    // forked while a call ran).
    if (threads == 1 || team_taken.exchange(true, std::memory_order_acquire)) return run_inline(items, task);
    struct Release {
        ~Release() { team_taken.store(false, std::memory_order_release); }
    } release;
    // A child of fork() has none of its parent's threads, and the parent's
    // team may have been caught holding its lock: leave it be.
    if (team != nullptr && team->owner != process_id()) team = nullptr;
    if (team == nullptr) team = new (std::nothrow) Team();
    if (team == nullptr) return run_inline(items, task);
    // Asked once before the team wakes: its threads may take every item
    // before the caller takes one.
    if (task.stop(task.stop_data)) return 1;
    return team->run(threads, items, task);
}

void stop_thread_team()
{
    if (team_taken.exchange(true, std::memory_order_acquire)) return;
    if (team != nullptr && team->owner == process_id()) {
        team->stop();
        delete team;
    }
    team = nullptr;
    team_taken.store(false, std::memory_order_release);
}
