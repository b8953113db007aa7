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

#include <memory>
#include <type_traits>

// The work of one call of run_on_threads, its types erased.
struct ThreadTask {
    void (*work)(void *work_data, int item, int slot);
    void *work_data;
    bool (*stop)(void *stop_data);
    void *stop_data;
};
int run_thread_task(int threads, int items, const ThreadTask &task);

// Runs work(item, slot) for every item 0 .. items - 1 on up to `threads`
// threads (the calling one among them).  Items are handed out one at a time,
// so which thread runs an item is left to chance; slot (0 .. threads - 1)
// names the thread, for scratch memory of its own (slot 0 is the calling
// thread).  A thread the system refuses only leaves its share to the others.
// Returns the threads used.
//
// stop() is asked on the calling thread before each item it takes, and on
// several threads once before any item is handed out (so it may call R);
// once it answers true no item is handed out any more.  An exception
// that work throws on any thread stops the handing out too, and is thrown
// again on the calling thread once every thread has finished its item: of
// several, the first one caught.
//
// The threads besides the caller are a team kept from call to call (a fit
// makes thousands of calls of a millisecond or less, where starting threads
// would cost more than they save): made on first need, grown when more are
// asked for, asleep in between, blocking every signal (R's thread takes
// them), and given the caller's floating-point environment for each call.  A
// call from inside an item, or while another thread's call runs, runs on its
// own thread alone.  A child process after
// fork() makes a team of its own.
template <typename Work, typename Stop>
int run_on_threads(int threads, int items, Work &&work, Stop &&stop)
{
    using W = std::remove_reference_t<Work>;
    using S = std::remove_reference_t<Stop>;
    const ThreadTask task{
        [](void *w, int item, int slot) { (*static_cast<W *>(w))(item, slot); },
        const_cast<void *>(static_cast<const void *>(std::addressof(work))),
        [](void *s) { return static_cast<bool>((*static_cast<S *>(s))()); },
        const_cast<void *>(static_cast<const void *>(std::addressof(stop)))};
    return run_thread_task(threads, items, task);
}

template <typename Work>
int run_on_threads(int threads, int items, Work &&work)
{
    return run_on_threads(threads, items, work, [] { return false; });
}

// Ends the team's threads and waits for them, for the library's unload: no
// thread may be left in code that is about to be unmapped.  A later call
// makes a new team.  Call it on the thread R calls in, with no call running.
void stop_thread_team();
#endif

#endif
