// Cursor visibility, shape and picture: hiding per display with balanced showing, the shape name
// by comparison with the standard cursors (cached by the cursor seed), and the picture as PNG in
// a JSON text.
//
// Threads: every function takes dlCursorMutex for the state it reads and writes (hiding state,
// background permission, shape cache) and holds it through the platform calls that decide it, so
// that hides and shows stay balanced per display and a shape is computed once per cursor change,
// whichever JavaScript thread or teardown calls. It is the innermost lock of host_control: the tap's
// teardown takes it while holding the tap's lifecycle lock, never the other way round.
#include "cursor_shape.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>

#include "AppKit/AppKit.h"
#include "CoreFoundation/CoreFoundation.h"
#include "napi_args.h"
#include "thread_check.h"

// The window server's private cursor seed (CoreGraphics exports it; no public header declares it).
extern "C" int32_t CGSCurrentCursorSeed(void);

namespace panevo::hostcontrol {
namespace {

dlCheckedMutex dlCursorMutex;

// Cursor hiding state: whether the add-on hid the cursor, and the displays on which hiding
// succeeded, in hiding order. Each recorded display is shown once for the hide that recorded it.
bool dlCursorHidden = false;
uint32_t dlCursorHiddenDisplayCount = 0;
CGDirectDisplayID dlCursorHiddenDisplays[kDlMaxCursorDisplays] = {};

typedef int32_t CGSConnectionID;
typedef CGSConnectionID (*CGSMainConnectionIDFn)(void);
typedef CGError (*CGSSetConnectionPropertyFn)(CGSConnectionID, CGSConnectionID, CFStringRef, CFTypeRef);

// Lets this process hide the cursor while it is not the frontmost application. Tried once per
// process, whatever the outcome: the window server's private functions may be missing.
void dlAllowCursorHideInBackground() {
  DL_ASSERT_AREA_LOCKED(dlCursorMutex);
  static bool tried = false;
  if (tried) return;
  tried = true;
  auto mainConnectionID = reinterpret_cast<CGSMainConnectionIDFn>(dlsym(RTLD_DEFAULT, "CGSMainConnectionID"));
  auto setConnectionProperty =
      reinterpret_cast<CGSSetConnectionPropertyFn>(dlsym(RTLD_DEFAULT, "CGSSetConnectionProperty"));
  if (!mainConnectionID || !setConnectionProperty) return;
  CGSConnectionID connection = mainConnectionID();
  setConnectionProperty(connection, connection, CFSTR("SetsCursorInBackground"), kCFBooleanTrue);
}

// Shape names by comparison with the standard cursors, first match wins. The frame-resize rows
// exist from macOS 15.0.0 on and come between the single-direction resize cursors and the rest.
struct ShapeRow {
  std::shared_ptr<NSCursor> (*cursor)();
  const char* name;
};
constexpr ShapeRow kShapesBeforeFrameResize[] = {
    {NSCursor::IBeamCursor, "text"},
    {NSCursor::pointingHandCursor, "pointer"},
    {NSCursor::openHandCursor, "grab"},
    {NSCursor::closedHandCursor, "grabbing"},
    {NSCursor::resizeLeftRightCursor, "ew-resize"},
    {NSCursor::resizeUpDownCursor, "ns-resize"},
    {NSCursor::resizeLeftCursor, "w-resize"},
    {NSCursor::resizeRightCursor, "e-resize"},
    {NSCursor::resizeUpCursor, "n-resize"},
    {NSCursor::resizeDownCursor, "s-resize"},
};
struct FrameResizeRow {
  NSCursorFrameResizePosition positions[2];
  const char* name;
};
constexpr FrameResizeRow kFrameResizeShapes[] = {
    {{NSCursorFrameResizePositionLeft, NSCursorFrameResizePositionRight}, "ew-resize"},
    {{NSCursorFrameResizePositionTop, NSCursorFrameResizePositionBottom}, "ns-resize"},
    {{NSCursorFrameResizePositionTopLeft, NSCursorFrameResizePositionBottomRight}, "nwse-resize"},
    {{NSCursorFrameResizePositionTopRight, NSCursorFrameResizePositionBottomLeft}, "nesw-resize"},
};
constexpr ShapeRow kShapesAfterFrameResize[] = {
    {NSCursor::crosshairCursor, "crosshair"},
    {NSCursor::operationNotAllowedCursor, "not-allowed"},
    {NSCursor::dragCopyCursor, "copy"},
    {NSCursor::dragLinkCursor, "alias"},
    {NSCursor::contextualMenuCursor, "context-menu"},
    {NSCursor::disappearingItemCursor, "no-drop"},
    {NSCursor::IBeamCursorForVerticalLayout, "vertical-text"},
};

const char* ShapeOf(const std::shared_ptr<NSCursor>& current) {
  for (const auto& row : kShapesBeforeFrameResize)
    if (dlCursorMatches(current, row.cursor())) return row.name;
  if (NSProcessInfo::processInfo()->isOperatingSystemAtLeastVersion({15, 0, 0})) {
    for (const auto& row : kFrameResizeShapes)
      for (NSCursorFrameResizePosition position : row.positions)
        if (dlCursorMatches(current,
                            NSCursor::frameResizeCursorFromPosition(position, NSCursorFrameResizeDirectionsAll)))
          return row.name;
  }
  for (const auto& row : kShapesAfterFrameResize)
    if (dlCursorMatches(current, row.cursor())) return row.name;
  return "default";
}

// The standard cursor whose picture stands for a shape when the current cursor has none usable.
std::shared_ptr<NSCursor> StandardCursorForShape(const char* shape) {
  if (!strcmp(shape, "pointer")) return NSCursor::pointingHandCursor();
  if (!strcmp(shape, "text")) return NSCursor::IBeamCursor();
  if (!strcmp(shape, "crosshair")) return NSCursor::crosshairCursor();
  if (!strcmp(shape, "grab")) return NSCursor::openHandCursor();
  if (!strcmp(shape, "grabbing")) return NSCursor::closedHandCursor();
  return NSCursor::arrowCursor();
}

std::shared_ptr<NSObject> Key(const char* text) { return NSString::stringWithUTF8String(text); }

}  // namespace

// ---- Visibility ------------------------------------------------------------------------------

namespace {

void ShowHiddenCursorLocked() {
  DL_ASSERT_AREA_LOCKED(dlCursorMutex);
  if (!dlCursorHidden) return;
  for (uint32_t i = 0; i < dlCursorHiddenDisplayCount; ++i) CGDisplayShowCursor(dlCursorHiddenDisplays[i]);
  dlCursorHiddenDisplayCount = 0;
  dlCursorHidden = false;
}

// The shape, answered from the cache while the seed is unchanged.
const char* CurrentShapeLocked() {
  DL_ASSERT_AREA_LOCKED(dlCursorMutex);
  static int32_t lastSeed = INT32_MIN;
  static const char* lastShape = "default";
  int32_t seed = CGSCurrentCursorSeed();
  if (seed == lastSeed) return lastShape;
  lastSeed = seed;
  NSAutoreleasePool pool;
  std::shared_ptr<NSCursor> current = NSCursor::currentSystemCursor();
  lastShape = current ? ShapeOf(current) : "default";
  return lastShape;
}

}  // namespace

void dlShowHiddenCursor() {
  dlAreaLock lock(dlCursorMutex);
  ShowHiddenCursorLocked();
}

void dlSetCursorVisible(bool visible) {
  dlAreaLock lock(dlCursorMutex);
  if (visible) {
    ShowHiddenCursorLocked();
    return;
  }
  if (dlCursorHidden) return;
  dlAllowCursorHideInBackground();
  CGDirectDisplayID displays[kDlMaxCursorDisplays];
  uint32_t count = 0;
  if (CGGetActiveDisplayList(kDlMaxCursorDisplays, displays, &count) != kCGErrorSuccess || count == 0 ||
      count > kDlMaxCursorDisplays) {
    displays[0] = CGMainDisplayID();
    count = 1;
  }
  dlCursorHiddenDisplayCount = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (CGDisplayHideCursor(displays[i]) == kCGErrorSuccess)
      dlCursorHiddenDisplays[dlCursorHiddenDisplayCount++] = displays[i];
  dlCursorHidden = dlCursorHiddenDisplayCount > 0;
}

// ---- Shape and picture -------------------------------------------------------------------------

bool dlCursorMatches(const std::shared_ptr<NSCursor>& current, const std::shared_ptr<NSCursor>& candidate) {
  if (!candidate || !current) return false;
  if (current == candidate || current->isEqual(candidate)) return true;
  std::shared_ptr<NSImage> a = current->image(), b = candidate->image();
  if (!a || !b) return false;
  std::shared_ptr<NSData> tiffA = a->TIFFRepresentation();
  if (!tiffA) return false;
  std::shared_ptr<NSData> tiffB = b->TIFFRepresentation();
  return tiffB && tiffA->isEqualToData(tiffB);
}

int32_t dlCurrentCursorSeed() { return CGSCurrentCursorSeed(); }

const char* dlCurrentCursorShape() {
  dlAreaLock lock(dlCursorMutex);
  return CurrentShapeLocked();
}

std::string dlCurrentCursorInfoJson() {
  dlAreaLock lock(dlCursorMutex);
  const char* shape = CurrentShapeLocked();
  NSAutoreleasePool pool;
  std::shared_ptr<NSCursor> cursor = NSCursor::currentSystemCursor();
  if (cursor) {
    std::shared_ptr<NSImage> image = cursor->image();
    if (!image || image->size().width < 8 || image->size().height < 8) cursor = nullptr;
  }
  if (!cursor) cursor = StandardCursorForShape(shape);
  std::shared_ptr<NSImage> image = cursor ? cursor->image() : nullptr;
  std::shared_ptr<NSData> tiff = image ? image->TIFFRepresentation() : nullptr;
  std::shared_ptr<NSBitmapImageRep> bitmap = tiff ? NSBitmapImageRep::imageRepWithData(tiff) : nullptr;
  std::shared_ptr<NSData> png =
      bitmap ? bitmap->representationUsingType(NSBitmapImageFileTypePNG, NSDictionary::dictionary()) : nullptr;
  if (!png) return "{}";
  bool custom = false;
  if (!strcmp(shape, "default")) {
    std::shared_ptr<NSCursor> arrow = NSCursor::arrowCursor();
    custom = !(arrow && dlCursorMatches(cursor, arrow));
  }
  NSSize size = image->size();
  NSPoint hotSpot = cursor->hotSpot();
  const std::shared_ptr<NSObject> keys[] = {Key("png"),   Key("custom"),   Key("width"),
                                            Key("height"), Key("hotspotX"), Key("hotspotY")};
  const std::shared_ptr<NSObject> objects[] = {
      png->base64EncodedStringWithOptions(0),  NSNumber::numberWithBool(custom),
      NSNumber::numberWithDouble(size.width),  NSNumber::numberWithDouble(size.height),
      NSNumber::numberWithDouble(hotSpot.x),   NSNumber::numberWithDouble(hotSpot.y)};
  std::shared_ptr<NSDictionary> info = NSDictionary::dictionaryWithObjects(objects, keys, 6);
  std::shared_ptr<NSData> data = info ? NSJSONSerialization::dataWithJSONObject(info, 0, nullptr) : nullptr;
  return data ? std::string(static_cast<const char*>(data->bytes()), data->length()) : std::string();
}

}  // namespace panevo::hostcontrol
