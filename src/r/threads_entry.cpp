/*
 * Passes on a thread count and answers through the same pointer.
 */
#include "r/threads_entry.h"

#include "support/threads.h"

void zelmor_set_threads(int *count)
{
    set_thread_setting(*count);
    *count = thread_setting();
}
