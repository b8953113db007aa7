// The number of threads the library may use, and the one way it runs work
// on them.  Only the thread that R called in ever calls R: the work handed to
// run_on_threads must not allocate through R, print or check for interrupts
// (inside a call from R, trying to throws std::logic_error; see r_call.h).
#ifndef ZELMOR_SUPPORT_THREADS_H
#define ZELMOR_SUPPORT_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

// The setting in force: at least 1, never above OMP_THREAD_LIMIT where that
// is set to a positive number.  Until it is set, the default: the variable
// ZELMOR_NUM_THREADS of the environment where it holds a positive whole
// number, else half of the available cores.
int thread_setting(void);

// The cores this process may run on (on Linux its affinity mask, elsewhere
// the machine's count), at least 1.
int available_cores(void);

// Sets it; a count below 1 restores the default.  The bound is applied when
// the setting is read, so thread_setting() may answer less than was set.
void set_thread_setting(int count);

#ifdef __cplusplus
}

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Runs work(item, slot) for every item 0 .. items - 1 on up to `threads`
// threads (the calling one among them).  Items are handed out one at a time,
// so which thread runs an item is left to chance; slot (0 .. threads - 1)
// names the thread, for scratch memory of its own.  A thread the system
// refuses only leaves its share to the others.  Returns the threads used.
//
// stop() is asked on the calling thread before each item it takes (so it may
// call R); once it answers true no item is handed out any more.  An exception
// that work throws on any thread stops the handing out too, and is thrown
// again on the calling thread once every thread has finished its item: of
// several, the first one caught.
template <typename Work, typename Stop>
int run_on_threads(int threads, int items, Work &&work, Stop &&stop)
{
    if (threads > items) threads = items;
    if (threads < 1) threads = 1;
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto worker = [&](int slot) {
        bool halt = false;
        try {
            for (int item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
                if (slot == 0 && stop()) {
                    halt = true;
                    break;
                }
                work(item, slot);
            }
        } catch (...) {
            halt = true;
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
        if (halt) next.store(items, std::memory_order_relaxed);
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve((size_t)threads - 1);
        for (int slot = 1; slot < threads; slot++) helpers.emplace_back(worker, slot);
    } catch (...) {
        // fewer helpers, same items
    }
    worker(0);
    for (std::thread &t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
    return 1 + (int)helpers.size();
}

template <typename Work>
int run_on_threads(int threads, int items, Work &&work)
{
    return run_on_threads(threads, items, work, [] { return false; });
}
#endif

#endif
