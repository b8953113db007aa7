#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <R.h>

#include "classify/search.h"
#include "discriminant_call.h"
#include "fit/fit_record.h"
#include "fit_call.h"
#include "predict_call.h"
#include "r_double.h"
#include "support/alloc.h"
#include "support/console.h"
#include "r/entry_guard.h"
#include "support/interrupt.h"
#include "support/r_call.h"

namespace {

// FitTest: the entry points' cases run fits.
using EntryGuardTest = FitTest;

// Counts the destructions of the objects made while it lives.
struct Sentinel {
    int *destroyed;
    ~Sentinel() { ++*destroyed; }
};

// True when require_r_thread() lets another thread through, which it does
// only while no guarded call runs.
bool unguarded()
{
    bool through = true;
    std::thread([&] {
        try {
            require_r_thread();
        } catch (const std::logic_error &) {
            through = false;
        }
    }).join();
    return through;
}

TEST_F(EntryGuardTest, FinishedWorkBeginsAFreshCallAndPrintsNothing)
{
    const unsigned serial = r_call_serial;
    call_interrupted = 1;
    Rprintf("left by the call before\n");
    rdouble::take_output();
    bool ran = false;
    EXPECT_TRUE(run_core_call("entry", [&] {
        ran = true;
        EXPECT_EQ(r_call_serial, serial + 1);
        EXPECT_EQ(call_interrupted, 0);
        EXPECT_STREQ(console_last_line(), "");
        EXPECT_FALSE(unguarded());
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(last_call_failure(), CALL_FAILURE_NONE);
    EXPECT_EQ(rdouble::output(), "");
    EXPECT_TRUE(unguarded());
}

// Whatever the work throws stays inside: the work's frames unwind, one line
// says what it was, and the call reports a failure.
TEST_F(EntryGuardTest, ExceptionsBecomeOneLineAndAFailure)
{
    struct Case {
        std::function<void()> raise;
        const char *line;
        CallFailure failure;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "entry: out of memory\n", CALL_FAILURE_MEMORY},
        {[] { throw std::runtime_error("no room\nfor this"); }, "entry stopped: no room\n", CALL_FAILURE_INTERNAL},
        {[] { throw 7; }, "entry stopped by an unknown exception\n", CALL_FAILURE_INTERNAL},
    };
    for (const Case &c : cases) {
        int destroyed = 0;
        EXPECT_FALSE(run_core_call("entry", [&] {
            Sentinel kept{&destroyed};
            c.raise();
        })) << c.line;
        EXPECT_EQ(destroyed, 1) << c.line;
        EXPECT_EQ(rdouble::take_output(), c.line);
        EXPECT_STREQ(console_last_line(), std::string(c.line, std::strlen(c.line) - 1).c_str());
        EXPECT_EQ(last_call_failure(), c.failure) << c.line;
        EXPECT_TRUE(unguarded()) << c.line;
    }
}

// An R error leaves R_alloc by R's jump: the work's frames unwind first,
// then the jump goes on into R, and the next call is guarded afresh.
TEST_F(EntryGuardTest, AnRErrorUnwindsTheWorkAndGoesOnIntoR)
{
    int destroyed = 0;
    rdouble::fail_allocation(1);
    EXPECT_THROW(run_core_call("entry", [&] {
        Sentinel kept{&destroyed};
        double *first = nullptr, *second = nullptr;
        ASSERT_EQ(alloc_some_doubles(&first, 4), 0);
        alloc_some_doubles(&second, 4);
        ADD_FAILURE() << "the failed allocation returned";
    }), rdouble::RError);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(rdouble::output(), "");
    EXPECT_TRUE(unguarded());
    EXPECT_TRUE(run_core_call("entry", [] {
        double *d = nullptr;
        EXPECT_EQ(alloc_some_doubles(&d, 4), 0);
    }));
}

// Inside a call from R, R holds back interrupts while the core calls it (the
// core takes them at its own checks), after an R error too; outside, R takes
// them as it would.
TEST_F(EntryGuardTest, RHoldsBackInterruptsWhileTheCoreCallsIt)
{
    auto allocate = [] {
        double *d = nullptr;
        alloc_some_doubles(&d, 2);
    };
    allocate();
    EXPECT_FALSE(rdouble::interrupts_suspended_at_last_allocation());
    EXPECT_TRUE(run_core_call("entry", [&] {
        allocate();
        EXPECT_TRUE(rdouble::interrupts_suspended_at_last_allocation());
        EXPECT_FALSE(rdouble::interrupts_suspended());
    }));
    rdouble::fail_allocation(0);
    EXPECT_THROW(run_core_call("entry", allocate), rdouble::RError);
    EXPECT_FALSE(rdouble::interrupts_suspended());
    allocate();
    EXPECT_FALSE(rdouble::interrupts_suspended_at_last_allocation());
}

// Only R's thread may call R while a call from R runs: another thread's
// attempt is a failure of the call, not a call of R.
TEST_F(EntryGuardTest, RCalledFromAnotherThreadIsAFailure)
{
    const long before = rdouble::allocation_calls();
    EXPECT_FALSE(run_core_call("entry", [] {
        std::exception_ptr thrown;
        std::thread([&] {
            try {
                double *d = nullptr;
                alloc_some_doubles(&d, 4);
            } catch (...) {
                thrown = std::current_exception();
            }
        }).join();
        if (thrown) std::rethrow_exception(thrown);
    }));
    EXPECT_EQ(rdouble::output(), "entry stopped: R was called from a worker thread\n");
    EXPECT_EQ(rdouble::allocation_calls(), before);
}

// One call of an entry point and what it hands back; its first value is the
// status, or the error rate that a call which broke off leaves at -5.
struct EntryCall {
    const char *name;
    std::function<std::vector<double>()> run;
    bool fits = false;
};

template <typename... Parts>
std::vector<double> joined(const Parts &...parts)
{
    std::vector<double> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

std::vector<EntryCall> entry_calls()
{
    auto fit = [](int classification) {
        return [classification] {
            FitCall f = signal_and_noise(30);
            f.test = signal_and_noise(10, 4).training;
            f.classification = classification;
            if (classification != 1) f.k_list = {1};
            f.run();
            return joined(std::vector<double>{(double)f.status, (double)f.k}, f.C, f.phi, f.misclass,
                          std::vector<double>(f.predictions.begin(), f.predictions.end()));
        };
    };
    auto predict = [](bool shares, bool leave_one_out) {
        return [shares, leave_one_out] {
            PredictCall c(mixed_search(5, 40, std::vector<double>(5, 1.0)));
            c.shares = shares;
            c.leave_one_out = leave_one_out;
            c.run();
            return joined(std::vector<double>{c.rate}, std::vector<double>(c.decided.begin(), c.decided.end()),
                          c.share_values);
        };
    };
    return {
        {"ord", fit(1), true},
        {"ord", fit(2), true},
        {"donnwrap", predict(false, false)},
        {"donnshares", predict(true, false)},
        {"zelmor_leave_one_out", predict(true, true)},
        {"zelmor_discriminant",
         [] {
             Classification c;
             c.run();
             return joined(std::vector<double>{c.rate}, std::vector<double>(c.decided.begin(), c.decided.end()),
                           c.shares);
         }},
    };
}

// Every allocation of a short call; a sample spread over a long one.
std::vector<long> positions(long allocations)
{
    std::vector<long> at;
    const long step = std::max(1L, allocations / 40);
    for (long a = 0; a < allocations; a += step) at.push_back(a);
    at.push_back(allocations - 1);
    return at;
}

// At each allocation (of a long call, at a sample of them) R's error and a
// thrown bad_alloc: R's error unwinds the call and goes on into R, the
// bad_alloc becomes the call's one line and failure.  Either way the search
// run ends, a fit keeps nothing, and the next call is the same.
TEST_F(EntryGuardTest, EveryEntryPointUnderFailedAllocations)
{
    for (const EntryCall &e : entry_calls()) {
        rdouble::reset();
        const std::vector<double> normal = e.run();
        for (long at : positions(rdouble::allocation_calls())) {
            for (bool r_error : {true, false}) {
                const std::string where =
                    std::string(e.name) + (r_error ? ", R error" : ", bad_alloc") + " at " + std::to_string(at);
                rdouble::reset();
                if (r_error) {
                    rdouble::fail_allocation(at);
                    EXPECT_THROW(e.run(), rdouble::RError) << where;
                    EXPECT_TRUE(unguarded()) << where;
                } else {
                    rdouble::throw_at_allocation(at);
                    EXPECT_EQ(e.run()[0], -5.0) << where;
                    // the discriminant fit prints lines of its own before it
                    const std::string line = std::string(e.name) + ": out of memory\n", out = rdouble::output();
                    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), line.size())), line) << where;
                    EXPECT_EQ(occurrences(out, line), 1u) << where;
                    EXPECT_EQ(last_call_failure(), CALL_FAILURE_MEMORY) << where;
                }
                EXPECT_EQ(nn_run_open, 0) << where;
                if (e.fits) {
                    EXPECT_FALSE(last_fit.kept) << where;
                }
                rdouble::reset();
                EXPECT_EQ(e.run(), normal) << where;
            }
        }
    }
}

}  // namespace
