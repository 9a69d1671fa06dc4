/*
 * Threads draw part numbers from one shared atomic counter until it reaches the total, so a slow
 * part holds up only the thread that runs it. Exceptions are stored by part number and thrown
 * again only after every helper is joined.
 */
#include "parallel/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vexlume {

void runParts(std::int64_t parts, int threads, const std::function<void(std::int64_t)>& task) {
    if (parts <= 0) return;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    std::atomic<std::int64_t> next{0};
    auto work = [&] {
        for (std::int64_t part = next++; part < parts; part = next++) {
            try {
                task(part);
            } catch (...) {
                failures[static_cast<std::size_t>(part)] = std::current_exception();
            }
        }
    };
    // The calling thread works too, so it is left out of the count: 8 threads and 3 parts give 2
    // helpers, and a thread count below 1 gives none.
    const std::int64_t helpers = std::min<std::int64_t>(std::max(threads, 1), parts) - 1;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(helpers));
    for (std::int64_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others take the parts
        }
    }
    work();
    for (std::thread& thread : pool) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace vexlume
