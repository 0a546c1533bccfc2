#pragma once
// The AppKit stand-in's own view: the standard cursor objects by name, for the stand-in's cursor
// world and its control surface. Deliverables never include this (they see platform/include only).
#include <memory>
#include <string>
#include <vector>

#include "AppKit/AppKit.h"

namespace panevo::appkit {
// The standard cursor of a class method name ("IBeamCursor") or a frame-resize cursor
// ("frameResize:<position>:<directions>"), whatever the system version; none for unknown names.
std::shared_ptr<NSCursor> StandardCursor(const std::string& name);
// Names of the standard cursors (class method names), frame-resize cursors excluded.
std::vector<std::string> StandardCursorNames();
std::string FrameResizeName(NSCursorFrameResizePosition position, NSCursorFrameResizeDirections directions);
}  // namespace panevo::appkit
