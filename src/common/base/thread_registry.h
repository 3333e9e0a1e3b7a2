// The library's background threads that outlive the call which started them
// (re-downloads and the like). Each is started with a way to ask it to stop;
// clap_entry's deinit stops and joins them all, so none runs the library's
// code once the host unloads it. Finished threads are joined at the next
// start, so the registry never grows with threads that have ended.
#pragma once

#include <cstddef>
#include <functional>

#include "common/base/result.h"

namespace orvane {

// Starts body on a thread of its own (start_thread: 2 MiB stack) and keeps
// it. `stop` asks the body to end soon (abort a transfer, raise a flag); it is
// called once, from the thread that joins. An error when the system refuses
// the thread: nothing is kept then.
Result<void> start_registered_thread(std::function<void()> body, std::function<void()> stop);

// Asks every kept thread to stop and joins it, threads started meanwhile
// included. Any thread but a kept one; starts work again afterwards.
void join_registered_threads();

// Threads kept and not yet joined.
std::size_t registered_thread_count();

}  // namespace orvane
