// The inside of the disk watcher that tests and benchmarks look at: the rule
// for which changed paths the page hears about, and a few counters and a
// limit that only tests and benchmarks use.
//
// Threads: all of these may be called from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace velloma::shim {

// Whether a change at this path is news for the page. Ignored: anything inside
// a "/.velloma/" folder (the managed root's cache), anything inside a ".novel"
// folder but a "manifest.json", and any name that begins with a dot.
bool path_matters(std::string_view path);

// How many times the watcher was replaced: started, stopped or restarted.
unsigned long watch_restarts();

// How many folders the running watcher holds; 0 when none runs.
std::size_t watched_folders();

// Makes the watcher behave as if the system granted at most `limit` inotify
// watches; 0 restores the system's own limit.
void set_watch_limit(std::size_t limit);

}  // namespace velloma::shim
