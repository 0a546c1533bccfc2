#pragma once
// Pen: a graphics-tablet pen as the Mac sees one (proximity, tip contact with pressure and tilt,
// the barrel button as a right click). Exported functions of the add-on, run on JavaScript threads.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value PenProximity(napi_env env, napi_callback_info info);
napi_value PenPoint(napi_env env, napi_callback_info info);
napi_value PenReset(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
