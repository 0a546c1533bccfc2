#pragma once
// The pictures of the standard cursors, drawn by the stand-in: small black shapes with a white
// border, each different from every other, with its hot spot.
#include <optional>
#include <string>
#include <vector>

#include "sim/cursor.h"

namespace panevo::appkit {

// By class method name ("IBeamCursor") or "frameResize:<position>:<directions>"; none for names
// that are not standard cursors.
std::optional<sim::cursor::Picture> StandardPicture(const std::string& name);
// The class method names of the standard cursors, in a fixed order.
const std::vector<std::string>& StandardPictureNames();
// The frame-resize positions and directions that have a picture.
const std::vector<int>& FrameResizePositions();
const std::vector<int>& FrameResizeDirections();

}  // namespace panevo::appkit
