// Control of the world as a whole: reset, failures on request, the virtual clock, live objects.
#include <string>

#include "napi_args.h"
#include "registry.h"
#include "values.h"
#include "sim/sim.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;

// Hands straight to sim::Reset and answers undefined; any arguments are ignored.
napi_value Reset(napi_env env, napi_callback_info) {
  sim::Reset();
  return napi::Undefined(env);
}

// setFailure(op, count = 1): count < 0 fails every call until cleared, 0 clears.
napi_value SetFailure(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string op;
  if (!napi::ReadUtf8(env, args.argv[0], &op)) {
    return ThrowTypeError(env, "setFailure(op, count) needs an operation name");
  }
  // A missing or non-number count reads as 1, so setFailure(op) means a count of 1.
  double count = napi::ReadDouble(env, args.argv[1], 1);
  // Every negative count collapses to -1, and other values are truncated toward zero by long():
  // 2.7 becomes 2, and 0.5 becomes 0, which clears.
  sim::SetFailure(op, count < 0 ? -1 : long(count));
  return napi::Undefined(env);
}

napi_value ClearFailures(napi_env env, napi_callback_info) {
  sim::ClearFailures();
  return napi::Undefined(env);
}

napi_value Failures(napi_env env, napi_callback_info) {
  napi_value out;
  napi_create_object(env, &out);
  // Each pending operation becomes a property named after it that holds its count; with nothing
  // pending the answer is {}.
  for (auto& [op, count] : sim::PendingFailures()) napi_set_named_property(env, out, op.c_str(), napi::Number(env, double(count)));
  return out;
}

napi_value SetClockManual(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Called with no argument, the default of true turns manual mode on.
  sim::SetClockManual(napi::ReadFlag(env, args.argv[0], true));
  return napi::Undefined(env);
}

napi_value AdvanceClock(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // A missing argument advances the clock by 0.
  sim::AdvanceClock(napi::ReadDouble(env, args.argv[0], 0));
  return napi::Undefined(env);
}

napi_value AbsoluteTime(napi_env env, napi_callback_info) { return napi::Number(env, sim::AbsoluteTime()); }

napi_value SetAbsoluteTime(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Without a number the current absolute time is passed back in, so the call leaves the clock
  // where it is.
  sim::SetAbsoluteTime(napi::ReadDouble(env, args.argv[0], sim::AbsoluteTime()));
  return napi::Undefined(env);
}

// The count is converted to double, so values above 2^53 nanoseconds lose precision.
napi_value NowNanos(napi_env env, napi_callback_info) { return napi::Number(env, double(sim::NowNanos())); }

napi_value SetTimeScale(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // A missing scale defaults to 1.
  sim::SetTimeScale(napi::ReadDouble(env, args.argv[0], 1));
  return napi::Undefined(env);
}

napi_value LiveObjects(napi_env env, napi_callback_info) {
  napi_value out;
  napi_create_object(env, &out);
  // Each live-object name maps to its count, in the same shape as failures().
  for (auto& [name, count] : sim::LiveObjects()) napi_set_named_property(env, out, name.c_str(), napi::Number(env, double(count)));
  return out;
}

napi_value RuntimeDir(napi_env env, napi_callback_info) {
  napi_value s;
  napi_create_string_utf8(env, sim::RuntimeDir().c_str(), NAPI_AUTO_LENGTH, &s);
  return s;
}

// The JavaScript names under which this file's callbacks are exported.
Registrar registrar{
    {"reset", Reset},
    {"setFailure", SetFailure},
    {"clearFailures", ClearFailures},
    {"failures", Failures},
    {"setClockManual", SetClockManual},
    {"advanceClock", AdvanceClock},
    {"absoluteTime", AbsoluteTime},
    {"setAbsoluteTime", SetAbsoluteTime},
    {"nowNanos", NowNanos},
    {"setTimeScale", SetTimeScale},
    {"liveObjects", LiveObjects},
    {"runtimeDir", RuntimeDir},
};

}  // namespace
}  // namespace panevo::control
