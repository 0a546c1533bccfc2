#pragma once
// Delivery to JavaScript from any thread: the event channel of every add-on.
//
// Channel<Item, Deliver, Free>
//   One slot holding a Node-API thread-safe function made from a JavaScript callback, or none.
//   Created with initial thread count 1, its queue bound by ChannelSpec::maxQueue (0 = unbounded,
//   for one-shot results) and, when ChannelSpec::unref, unreferenced so that it never keeps the
//   host's event loop alive.
//
//   Items are heap objects of type Item. The channel owns an item from the moment it is handed
//   over and frees it with Free on every path: after delivery; at once when it is refused (no
//   function in the slot, queue full, function closing); in the drain after an abort, where
//   Node-API calls the call-into-JavaScript routine without an environment; and when the
//   environment is torn down with items still queued.
//
//   Deliver(env, callback, item) runs on the JavaScript thread with a live environment only: it
//   builds the arguments and calls the callback (CallWithUndefined / CallWithGlobal below).
//
//     Set(env, callback, spec)  JavaScript thread of env. Puts a new function in the slot and
//                               releases the previous one in abort mode (its undelivered items
//                               are freed). False, slot unchanged, when the host cannot make one.
//     Clear()                   Any thread. Empties the slot, releasing its function in abort mode.
//     Send(item)                Any thread, never waits: acquires the function, queues the item
//                               in non-blocking mode, releases it. True when queued.
//     SendLast(item)            Any thread: queues the one result of a one-shot channel and then
//                               releases the function (release mode), emptying the slot, so the
//                               function ends once the result is delivered. True when queued.
//                               A null item (allocation failed) still releases the function.
//     IsSet()                   Any thread: whether the slot holds a function.
//
//   Thread safety: the slot is guarded by a mutex held only across non-blocking Node-API calls.
//   The function's finaliser empties the slot under that mutex, so a function the host has
//   finalised (its environment went away) is never touched again; Set/Clear release outside it.
//   A channel may be destroyed while its last function is still finalising; destroying it does
//   not release the function it holds (see ~Channel).
//
// JSON events: JsonChannel (Item = std::string, delivered as the callback's one string argument,
// `undefined` as receiver) and JsonText, a compact JSON object writer.
// Result objects: ResultObject, named properties in a fixed order defined in one
// napi_define_properties call.
// Thread affinity: PANEVO_ASSERT_JS_THREAD(env), see below.
//
// No exceptions leave the layer once a channel exists (constructing one makes one small
// allocation): memory running out while writing JSON or making a result drops that item.
#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// ---- Thread affinity -----------------------------------------------------------------------------
// PANEVO_ASSERT_JS_THREAD(env) aborts with a message when the calling thread is not the JavaScript
// thread of `env` (the thread that first named `env` to the layer; forgotten at its clean-up).
// Active when NDEBUG is not defined (Debug builds) or PANEVO_THREAD_CHECKS is defined (the
// sanitizer build defines it); otherwise it compiles to nothing.
#if !defined(NDEBUG) || defined(PANEVO_THREAD_CHECKS)
#define PANEVO_THREAD_CHECKS_ACTIVE 1
#define PANEVO_ASSERT_JS_THREAD(env) ::panevo::napi::AssertJsThread((env), __FILE__, __LINE__)
#else
#define PANEVO_THREAD_CHECKS_ACTIVE 0
#define PANEVO_ASSERT_JS_THREAD(env) ((void)(env))
#endif

namespace panevo::napi {

// Records the calling thread as env's JavaScript thread the first time env is seen; afterwards
// aborts when called on another thread. Used through PANEVO_ASSERT_JS_THREAD.
void AssertJsThread(napi_env env, const char* file, int line);

// ---- Calling the callback ------------------------------------------------------------------------

// Calls `callback` with `undefined` (or the global object) as receiver; the result is ignored.
void CallWithUndefined(napi_env env, napi_value callback, size_t argc, const napi_value* argv);
void CallWithGlobal(napi_env env, napi_value callback, size_t argc, const napi_value* argv);

// ---- Channel -------------------------------------------------------------------------------------

struct ChannelSpec {
  const char* resourceName;  // async resource name, shown by async hooks
  size_t maxQueue;           // 0 = unbounded
  bool unref;                // long-lived channels do not keep the host's event loop alive
};

// Frees with free(): for items allocated with calloc/malloc.
struct CFree {
  void operator()(void* p) const { std::free(p); }
};

namespace detail {

// The slot, shared by the channel and by each of its functions' finalisers.
struct Slot {
  std::mutex mutex;
  napi_threadsafe_function function = nullptr;
};

// Creates the function on `callback` (finaliser wired to empty `slot` when it still holds it) and
// stores it in `slot`; answers the previous function (to be aborted by the caller) through
// `previous`. False when the host cannot make one; the slot is then unchanged.
bool CreateInSlot(const std::shared_ptr<Slot>& slot, napi_env env, napi_value callback, const ChannelSpec& spec,
                  napi_threadsafe_function_call_js callJs, napi_threadsafe_function* previous);
// Empties the slot; answers what it held.
napi_threadsafe_function TakeFromSlot(Slot& slot);
// Releases a function taken out of a slot in abort mode (none: nothing).
void Abort(napi_threadsafe_function function);
// Under the slot's mutex: queues `item` (not null) without blocking; with `last`, releases the
// function and empties the slot afterwards, also for a null item. True when queued (the item
// then belongs to the function).
bool QueueInSlot(Slot& slot, void* item, bool last);

}  // namespace detail

template <class Item, void (*Deliver)(napi_env, napi_value, Item&), class Free = std::default_delete<Item>>
class Channel {
 public:
  using ItemPtr = std::unique_ptr<Item, Free>;

  Channel() : _slot(std::make_shared<detail::Slot>()) {}
  // Leaves a function still in the slot to the host, which finalises it with its environment:
  // a process-wide channel is destroyed at exit, when releasing into a host that is shutting
  // down is not safe. Clear() (or SendLast) first where the function must end sooner.
  ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool Set(napi_env env, napi_value callback, const ChannelSpec& spec) {
    PANEVO_ASSERT_JS_THREAD(env);
    napi_threadsafe_function previous = nullptr;
    if (!detail::CreateInSlot(_slot, env, callback, spec, CallJs, &previous)) return false;
    detail::Abort(previous);
    return true;
  }

  void Clear() { detail::Abort(detail::TakeFromSlot(*_slot)); }

  bool Send(ItemPtr item) { return Queue(std::move(item), false); }
  bool SendLast(ItemPtr item) { return Queue(std::move(item), true); }

  bool IsSet() const {
    std::lock_guard<std::mutex> lock(_slot->mutex);
    return _slot->function != nullptr;
  }

  // The call-into-JavaScript routine: delivers when there is an environment and a callback, and
  // frees the item in every case.
  static void CallJs(napi_env env, napi_value callback, void*, void* data) {
    ItemPtr item(static_cast<Item*>(data));
    if (!env || !callback || !item) return;
    PANEVO_ASSERT_JS_THREAD(env);
    Deliver(env, callback, *item);
  }

 private:
  bool Queue(ItemPtr item, bool last) {
    if (!detail::QueueInSlot(*_slot, item.get(), last)) return false;  // `item` frees it
    item.release();  // now the function's; CallJs frees it
    return true;
  }

  std::shared_ptr<detail::Slot> _slot;
};

// ---- JSON events ---------------------------------------------------------------------------------

// Delivers a JSON text as the callback's one string argument (UTF-8, full length), `undefined` as
// receiver.
void DeliverJsonText(napi_env env, napi_value callback, std::string& text);
using JsonChannel = Channel<std::string, DeliverJsonText>;

// Writes one compact JSON object: {"key":value,...} in the order of the calls, no spaces. Texts
// are escaped byte by byte: tab, line feed, carriage return, double quote and backslash as \t \n
// \r \" \\, other bytes below 0x20 as \u00xx (lowercase hex); every other byte, UTF-8 sequences
// included, unchanged. Keys are written as given (they are the add-on's own constants).
class JsonText {
 public:
  JsonText& String(std::string_view key, std::string_view value);
  JsonText& Int(std::string_view key, int64_t value);
  JsonText& Uint(std::string_view key, uint64_t value);
  JsonText& Double(std::string_view key, double value);  // non-finite values are written as null
  JsonText& Bool(std::string_view key, bool value);
  // A value that is already JSON text (a nested object or array).
  JsonText& Raw(std::string_view key, std::string_view json);
  // The finished text; empty when memory ran out while writing.
  std::string Take();
  // A heap copy of the finished text, ready for JsonChannel::Send; null when memory ran out.
  std::unique_ptr<std::string> TakeItem();

  static void AppendEscaped(std::string& out, std::string_view text);

 private:
  void Key(std::string_view key);
  bool Append(std::string_view bytes);
  std::string _text;
  bool _failed = false;
};

// ---- Result objects ------------------------------------------------------------------------------

// A plain object with up to kMaxProperties named data properties (writable, enumerable,
// configurable, as obj.name = value makes them), in the order added, defined in one
// napi_define_properties call. Names must outlive Build() (string literals).
class ResultObject {
 public:
  static constexpr size_t kMaxProperties = 16;

  explicit ResultObject(napi_env env) : _env(env) {}
  ResultObject& Int32(const char* name, int32_t value);
  ResultObject& Uint32(const char* name, uint32_t value);
  ResultObject& Double(const char* name, double value);
  ResultObject& Bool(const char* name, bool value);
  ResultObject& String(const char* name, std::string_view utf8);
  ResultObject& Value(const char* name, napi_value value);
  // The object; nullptr when a value or the object could not be made (or too many properties).
  napi_value Build();

 private:
  napi_env _env;
  napi_property_descriptor _properties[kMaxProperties] = {};
  size_t _count = 0;
  bool _failed = false;
};

}  // namespace panevo::napi
