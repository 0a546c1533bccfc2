// host_control: the Node-API add-on through which the host drives the Mac during a remote
// session. This file is the module entry and its export table; each area lives in a file of its
// own beside its plain logic:
//
//   clipboard.cc         file lists through the pasteboard (logic: desktop_logic.cc)
//   media_key.cc         media and system keys            (logic: desktop_logic.cc)
//   frontmost_app.cc     the frontmost application        (logic: desktop_logic.cc)
//   windows.cc           window focus and bounds          (logic: desktop_logic.cc)
//   window_list.cc       window-list reading, process activation (also for pen.cc)
//   pointer_keyboard.cc  pointer and keyboard injection   (logic: injection.cc)
//   scroll.cc            scroll-wheel events
//   pinch.cc             magnify gesture                  (logic: gesture_event.cc)
//   pen.cc               tablet pen
//   input_tap.cc         input tap and its switches       (logic: tap_logic.cc)
//   cursor.cc            cursor visibility, shape, info   (logic: cursor_shape.cc)
//   displays.cc          displays, modes, layout, sleep   (logic: display_logic.cc)
//   display_power.cc     physical output, recovery        (logic: display_logic.cc)
//   event_post.cc        the shared event source and posting, used by the injecting areas
//
// An area adds its exported functions to its header and its rows to the table below, each at its
// place in the add-on's export order. Every exported function reads its arguments without
// throwing (except the few stated errors) and returns before the next call on its thread; the
// add-on may be loaded by several JavaScript threads at once (thread_check.h says who touches what).
#include <node_api.h>

#include "cursor.h"
#include "display_power.h"
#include "displays.h"
#include "input_tap.h"
#include "napi_args.h"
#include "pen.h"
#include "pinch.h"
#include "pointer_keyboard.h"
#include "scroll.h"

// The pasteboard, media-key, frontmost-application and window areas.
#include "clipboard.h"
#include "frontmost_app.h"
#include "media_key.h"
#include "windows.h"

namespace panevo::hostcontrol {
namespace {

struct ExportRow {
  const char* name;
  napi_callback callback;
};

// In the order of the add-on's export table.
constexpr ExportRow kExports[] = {
    {"clipboardChangeCount", PanevoClipboardChangeCount},
    {"readClipboardFiles", PanevoReadClipboardFiles},
    {"writeClipboardFiles", PanevoWriteClipboardFiles},
    {"clearClipboardFiles", PanevoClearClipboardFiles},
    {"mediaKey", MediaKey},
    {"frontmostApp", FrontmostApp},
    {"click", Click},
    {"clickCurrent", ClickCurrent},
    {"doubleClickSecond", DoubleClickSecond},
    {"doubleClickSecondCurrent", DoubleClickSecondCurrent},
    {"moveBy", MoveBy},
    {"mouseDown", MouseDown},
    {"mouseDownCurrent", MouseDownCurrent},
    {"moveTo", MoveTo},
    {"mouseDrag", MouseDrag},
    {"mouseDragBy", MouseDragBy},
    {"mouseUp", MouseUp},
    {"mouseUpCurrent", MouseUpCurrent},
    {"scroll", Scroll},
    {"scrollCurrent", ScrollCurrent},
    {"scrollAt", ScrollAt},
    {"pinch", Pinch},
    {"pinchStart", PinchStart},
    {"pinchAt", PinchAt},
    {"pinchStartAt", PinchStartAt},
    {"focusWindowAt", FocusWindowAt},
    {"pinchEnd", PinchEnd},
    {"penProximity", PenProximity},
    {"penPoint", PenPoint},
    {"penReset", PenReset},
    {"getWindowBounds", GetWindowBounds},
    {"keyDown", KeyDown},
    {"keyUp", KeyUp},
    {"typeText", TypeText},
    {"mouseMoveAbs", MouseMoveAbs},
    {"mouseMoveRel", MouseMoveRel},
    {"resetMouseDelta", ResetMouseDelta},
    {"mouseButton", MouseButton},
    {"wheel", Wheel},
    {"warpCursor", WarpCursor},
    {"startInputTap", StartInputTap},
    {"stopInputTap", StopInputTap},
    {"setCursorVisible", SetCursorVisible},
    {"cursorShape", CursorShape},
    {"cursorInfo", CursorInfo},
    {"cursorSeed", CursorSeed},
    {"setInputSuppressed", SetInputSuppressed},
    {"setKeyboardCapture", SetKeyboardCapture},
    {"setKeyboardSuppressed", SetKeyboardSuppressed},
    {"displayIdentity", DisplayIdentity},
    {"displayRecoverySnapshot", DisplayRecoverySnapshot},
    {"restorePhysicalDisplayOutput", RestorePhysicalDisplayOutput},
    {"setPhysicalDisplaysEnabled", SetPhysicalDisplaysEnabled},
    {"activeDisplayIds", ActiveDisplayIds},
    {"cursorLocation", CursorLocation},
    {"declareUserActivity", DeclareUserActivity},
    {"displaysAsleep", DisplaysAsleep},
    {"configureDisplayLayout", ConfigureDisplayLayout},
    {"displayModes", DisplayModes},
    {"onlineDisplayIds", OnlineDisplayIds},
    {"displayInventorySnapshot", DisplayInventorySnapshot},
    {"sessionScreenLocked", SessionScreenLocked},
    {"displayBounds", DisplayBounds},
    {"setDisplayMode", SetDisplayMode},
    {"restoreDisplayMode", RestoreDisplayMode},
};

}  // namespace
}  // namespace panevo::hostcontrol

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  for (const auto& row : panevo::hostcontrol::kExports) {
    napi_value fn;
    if (napi_create_function(env, row.name, NAPI_AUTO_LENGTH, row.callback, nullptr, &fn) == napi_ok)
      napi_set_named_property(env, exports, row.name, fn);
  }
  napi_set_named_property(env, exports, "mouseSideButtons", panevo::napi::Boolean(env, true));
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
