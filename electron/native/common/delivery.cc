#include "delivery.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>
#include <unordered_map>

namespace panevo::napi {

// ---- Thread affinity -----------------------------------------------------------------------------

namespace {

std::mutex gJsThreadsMutex;
std::unordered_map<napi_env, std::thread::id> gJsThreads;  // env -> its JavaScript thread

void ForgetJsThread(void* env) {
  std::lock_guard<std::mutex> lock(gJsThreadsMutex);
  gJsThreads.erase(static_cast<napi_env>(env));
}

}  // namespace

void AssertJsThread(napi_env env, const char* file, int line) {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(gJsThreadsMutex);
    auto [it, first] = gJsThreads.emplace(env, self);
    if (!first) {
      if (it->second == self) return;
      std::fprintf(stderr, "%s:%d: called off the JavaScript thread of its environment\n", file, line);
      std::abort();
    }
  }
  // First sight, on env's own thread: forget the environment when it goes.
  napi_add_env_cleanup_hook(env, ForgetJsThread, env);
}

// ---- Calling the callback ------------------------------------------------------------------------

void CallWithUndefined(napi_env env, napi_value callback, size_t argc, const napi_value* argv) {
  napi_value receiver;
  if (napi_get_undefined(env, &receiver) == napi_ok) napi_call_function(env, receiver, callback, argc, argv, nullptr);
}

void CallWithGlobal(napi_env env, napi_value callback, size_t argc, const napi_value* argv) {
  napi_value receiver;
  if (napi_get_global(env, &receiver) == napi_ok) napi_call_function(env, receiver, callback, argc, argv, nullptr);
}

// ---- Channel -------------------------------------------------------------------------------------

namespace detail {
namespace {

// The finaliser's data: the slot and the function it belongs to, so that a late finaliser never
// empties a slot that meanwhile holds a newer function.
struct FinalizeRecord {
  std::shared_ptr<Slot> slot;
  napi_threadsafe_function function = nullptr;
};

// On the function's JavaScript thread, when the host finalises it (last release, abort, or the
// environment's teardown); the host frees the function right after.
void EmptySlotOnFinalize(napi_env, void* data, void*) {
  auto* record = static_cast<FinalizeRecord*>(data);
  {
    std::lock_guard<std::mutex> lock(record->slot->mutex);
    if (record->slot->function == record->function) record->slot->function = nullptr;
  }
  delete record;
}

}  // namespace

bool CreateInSlot(const std::shared_ptr<Slot>& slot, napi_env env, napi_value callback, const ChannelSpec& spec,
                  napi_threadsafe_function_call_js callJs, napi_threadsafe_function* previous) {
  napi_value name;
  if (napi_create_string_utf8(env, spec.resourceName, NAPI_AUTO_LENGTH, &name) != napi_ok) return false;
  auto* record = new (std::nothrow) FinalizeRecord{slot};
  if (!record) return false;
  napi_threadsafe_function function;
  if (napi_create_threadsafe_function(env, callback, nullptr, name, spec.maxQueue, 1, record, EmptySlotOnFinalize,
                                      nullptr, callJs, &function) != napi_ok) {
    delete record;
    return false;
  }
  // The finaliser runs on this thread, later: the record is complete before it can.
  record->function = function;
  if (spec.unref) napi_unref_threadsafe_function(env, function);
  std::lock_guard<std::mutex> lock(slot->mutex);
  *previous = slot->function;
  slot->function = function;
  return true;
}

napi_threadsafe_function TakeFromSlot(Slot& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  napi_threadsafe_function function = slot.function;
  slot.function = nullptr;
  return function;
}

// Outside the slot's mutex: the function is no longer in the slot, and the host finalises it
// only later, on its JavaScript thread, so it is still alive here.
void Abort(napi_threadsafe_function function) {
  if (function) napi_release_threadsafe_function(function, napi_tsfn_abort);
}

bool QueueInSlot(Slot& slot, void* item, bool last) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  napi_threadsafe_function function = slot.function;
  if (!function) return false;
  if (!item) {
    // No result to queue (it could not be allocated): a one-shot function still ends here.
    if (last) {
      napi_release_threadsafe_function(function, napi_tsfn_release);
      slot.function = nullptr;
    }
    return false;
  }
  // A producer's own hold on the function; a one-shot sender uses the creator's instead.
  if (!last && napi_acquire_threadsafe_function(function) != napi_ok) return false;
  napi_status status = napi_call_threadsafe_function(function, item, napi_tsfn_nonblocking);
  // napi_closing gives the caller's hold back already: the function must not be used again.
  if (status != napi_closing) napi_release_threadsafe_function(function, napi_tsfn_release);
  if (last) slot.function = nullptr;
  return status == napi_ok;
}

}  // namespace detail

// ---- JSON events ---------------------------------------------------------------------------------

void DeliverJsonText(napi_env env, napi_value callback, std::string& text) {
  napi_value argument;
  if (napi_create_string_utf8(env, text.data(), text.size(), &argument) == napi_ok)
    CallWithUndefined(env, callback, 1, &argument);
}

bool JsonText::Append(std::string_view bytes) {
  if (_failed) return false;
  try {
    _text.append(bytes);
  } catch (const std::bad_alloc&) {
    _failed = true;
  }
  return !_failed;
}

void JsonText::Key(std::string_view key) {
  Append(_text.empty() ? "{\"" : ",\"");
  Append(key);
  Append("\":");
}

void JsonText::AppendEscaped(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char escaped[7];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
}

JsonText& JsonText::String(std::string_view key, std::string_view value) {
  Key(key);
  if (_failed) return *this;
  try {
    _text += '"';
    AppendEscaped(_text, value);
    _text += '"';
  } catch (const std::bad_alloc&) {
    _failed = true;
  }
  return *this;
}

template <class Number>
static std::string_view Format(char (&buffer)[32], Number value) {
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string_view(buffer, size_t(end - buffer)) : std::string_view("null");
}

JsonText& JsonText::Int(std::string_view key, int64_t value) {
  char buffer[32];
  Key(key);
  Append(Format(buffer, value));
  return *this;
}

JsonText& JsonText::Uint(std::string_view key, uint64_t value) {
  char buffer[32];
  Key(key);
  Append(Format(buffer, value));
  return *this;
}

JsonText& JsonText::Double(std::string_view key, double value) {
  char buffer[32];
  Key(key);
  Append(std::isfinite(value) ? Format(buffer, value) : std::string_view("null"));
  return *this;
}

JsonText& JsonText::Bool(std::string_view key, bool value) {
  Key(key);
  Append(value ? "true" : "false");
  return *this;
}

JsonText& JsonText::Raw(std::string_view key, std::string_view json) {
  Key(key);
  Append(json);
  return *this;
}

std::string JsonText::Take() {
  Append(_text.empty() ? "{}" : "}");
  std::string text;
  if (!_failed) text.swap(_text);
  _text.clear();
  _failed = false;
  return text;
}

std::unique_ptr<std::string> JsonText::TakeItem() {
  std::string text = Take();
  if (text.empty()) return nullptr;
  return std::unique_ptr<std::string>(new (std::nothrow) std::string(std::move(text)));
}

// ---- Result objects ------------------------------------------------------------------------------

ResultObject& ResultObject::Value(const char* name, napi_value value) {
  if (!value || _count == kMaxProperties) {
    _failed = true;
    return *this;
  }
  napi_property_descriptor& p = _properties[_count++];
  p.utf8name = name;
  p.value = value;
  p.attributes = napi_default_jsproperty;
  return *this;
}

// A value made by one of the napi_create_* / napi_get_boolean calls; nullptr when that failed.
template <class Make, class... Values>
static napi_value Made(Make make, napi_env env, Values... values) {
  napi_value v = nullptr;
  return make(env, values..., &v) == napi_ok ? v : nullptr;
}

ResultObject& ResultObject::Int32(const char* name, int32_t value) {
  return Value(name, Made(napi_create_int32, _env, value));
}
ResultObject& ResultObject::Uint32(const char* name, uint32_t value) {
  return Value(name, Made(napi_create_uint32, _env, value));
}
ResultObject& ResultObject::Double(const char* name, double value) {
  return Value(name, Made(napi_create_double, _env, value));
}
ResultObject& ResultObject::Bool(const char* name, bool value) { return Value(name, Made(napi_get_boolean, _env, value)); }
ResultObject& ResultObject::String(const char* name, std::string_view utf8) {
  return Value(name, Made(napi_create_string_utf8, _env, utf8.data(), utf8.size()));
}

napi_value ResultObject::Build() {
  napi_value object;
  if (_failed || napi_create_object(_env, &object) != napi_ok ||
      napi_define_properties(_env, object, _count, _properties) != napi_ok)
    return nullptr;
  return object;
}

}  // namespace panevo::napi
