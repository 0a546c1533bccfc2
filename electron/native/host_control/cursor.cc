#include "cursor.h"

#include <string>

#include "cursor_shape.h"
#include "napi_args.h"

namespace panevo::hostcontrol {

napi_value SetCursorVisible(napi_env env, napi_callback_info info) {
  napi::CallArgs<1> a(env, info);
  dlSetCursorVisible(napi::ReadFlag(env, a.argv[0], true));
  return napi::Undefined(env);
}

napi_value CursorShape(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_create_string_utf8(env, dlCurrentCursorShape(), NAPI_AUTO_LENGTH, &result);
  return result;
}

napi_value CursorInfo(napi_env env, napi_callback_info) {
  std::string json = dlCurrentCursorInfoJson();
  napi_value result = nullptr;
  napi_create_string_utf8(env, json.data(), json.size(), &result);
  return result;
}

napi_value CursorSeed(napi_env env, napi_callback_info) { return napi::Number(env, dlCurrentCursorSeed()); }

}  // namespace panevo::hostcontrol
