#pragma once
// Dispatch: serial queues on threads of their own, the main queue (work on the main run loop),
// delayed work and semaphores with deadlines. Blocks are std::function.
#include <cstdint>
#include <functional>

struct __dispatch_queue;
typedef __dispatch_queue* dispatch_queue_t;
struct __dispatch_semaphore;
typedef __dispatch_semaphore* dispatch_semaphore_t;
typedef struct __dispatch_queue_attr* dispatch_queue_attr_t;
typedef std::function<void()> dispatch_block_t;
typedef uint64_t dispatch_time_t;

#define DISPATCH_QUEUE_SERIAL nullptr
constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
constexpr uint64_t NSEC_PER_MSEC = 1000000ull;
constexpr uint64_t USEC_PER_SEC = 1000000ull;

// The main queue: its blocks run on the main run loop (CFRunLoopGetMain), in order.
dispatch_queue_t dispatch_get_main_queue();
// A serial queue with a thread of its own; blocks run one at a time in order.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// Releases a queue made by dispatch_queue_create; queued blocks still run first.
void dispatch_release(dispatch_queue_t queue);

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
// Runs the block on the queue and waits for it (never call it for the queue you are on).
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
// A point in time `delta` ns after `when` (DISPATCH_TIME_NOW: now), on the monotonic clock.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// Runs the block on the queue at `when`. Delays are scaled by the simulated Mac's time scale.
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);

dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 when signalled before `timeout`, non-zero when the deadline passed. The time left until
// `timeout` is scaled by the simulated Mac's time scale, as delays are.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore);
void dispatch_semaphore_release(dispatch_semaphore_t semaphore);
