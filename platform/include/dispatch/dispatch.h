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

// Timer sources: a timer that runs its event handler on a queue at a deadline and then every
// interval until cancelled. Made suspended; dispatch_resume starts it. DISPATCH_TIMER_STRICT
// asks for firings at the scheduled times (each next deadline counts from the schedule, not from
// when the handler ran). Intervals are real time (not scaled).
typedef struct __dispatch_source* dispatch_source_t;
typedef const struct __dispatch_source_type* dispatch_source_type_t;
extern const dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER;
constexpr unsigned long DISPATCH_TIMER_STRICT = 0x1;
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         dispatch_queue_t queue);
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval, uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_resume(dispatch_source_t source);
// Stops further firings; a firing already handed to the queue still runs. The cancel handler then
// runs once on the queue.
void dispatch_source_cancel(dispatch_source_t source);
long dispatch_source_testcancel(dispatch_source_t source);
// Drops the creator's reference (the timer lives on until cancelled).
void dispatch_source_release(dispatch_source_t source);
