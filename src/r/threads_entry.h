// The .C entry point of the thread setting.
#ifndef ZELMOR_R_THREADS_ENTRY_H
#define ZELMOR_R_THREADS_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

// set_thread_setting(*count), then *count receives the setting in force.
void zelmor_set_threads(int *count);

#ifdef __cplusplus
}
#endif

#endif
