/*
 * Implements NSImage, NSBitmapImageRep and NSCursor on top of the simulated system. Images keep
 * their RGBA pixels and pass to and from TIFF or PNG bytes through the ImageCodec functions. Each
 * producing call first asks panevo::sim::ShouldFail under its own name, so a test can force a nil
 * result. Standard cursors are built once per name from the drawn pictures and kept for the life
 * of the process, so every call for one name returns the same object. currentSystemCursor reads
 * what the simulated screen shows and answers with that shared object, a fresh object equal to it,
 * or a plain picture cursor, as the simulation's match kind says.
 */
#include "AppKit/AppKit.h"

#include <map>
#include <mutex>

#include "AppKit/AppKitInternal.h"
#include "AppKit/CursorPictures.h"
#include "AppKit/ImageCodec.h"
#include "Foundation/NSInternal.h"
#include "sim/cursor.h"
#include "sim/sim.h"

namespace {
// There is one counter per class, each handed to the NSObject base by that class's constructors
// below.
__NSObjectCounter gImageCounter("NSImage");
__NSObjectCounter gBitmapCounter("NSBitmapImageRep");
__NSObjectCounter gCursorCounter("NSCursor");

// A cursor object that stands for a system cursor ("IBeamCursor", "frameResize:3:3"): equal to
// every other object that stands for the same one.
class SystemCursor : public NSCursor {
 public:
  SystemCursor(std::shared_ptr<NSImage> image, NSPoint hotSpot, std::string name)
      : NSCursor(std::move(image), hotSpot), name(std::move(name)) {}
  // This is the key isEqual compares. For frame-resize cursors it is the built
  // "frameResize:<position>:<directions>" string, so the same position and directions give equal
  // cursors.
  const std::string name;
};

// Takes a copy of the picture's RGBA bytes, because the picture is a const reference, so cursors
// built from one picture share no pixel buffer.
std::shared_ptr<NSImage> ImageOf(const panevo::sim::cursor::Picture& p) {
  return std::make_shared<NSImage>(p.width, p.height, p.rgba);
}

// A cursor object for `picture`, standing for the system cursor `systemName` unless that is empty
// (a new object each time).
std::shared_ptr<NSCursor> CursorOf(const panevo::sim::cursor::Picture& picture, std::string systemName) {
  NSPoint hotSpot{picture.hotSpotX, picture.hotSpotY};
  if (systemName.empty()) return std::make_shared<NSCursor>(ImageOf(picture), hotSpot);
  return std::make_shared<SystemCursor>(ImageOf(picture), hotSpot, std::move(systemName));
}

// Gates frameResizeCursorFromPosition, which answers only when the simulated system reports
// version 15 or later.
bool AtLeast15() { return NSProcessInfo::processInfo()->isOperatingSystemAtLeastVersion({15, 0, 0}); }

}  // namespace

// ---- NSImage, NSBitmapImageRep -------------------------------------------------------------

NSImage::NSImage(uint32_t pixelsWide, uint32_t pixelsHigh, std::vector<uint8_t> rgba)
    : NSObject(gImageCounter), _width(pixelsWide), _height(pixelsHigh), _rgba(std::move(rgba)) {}

// Nil when this call's failure switch is on, or when the encoder refuses the image (a zero side,
// or a pixel buffer that is not width × height × 4 bytes).
std::shared_ptr<NSData> NSImage::TIFFRepresentation() const {
  if (panevo::sim::ShouldFail("NSImage.TIFFRepresentation")) return nullptr;
  auto tiff = panevo::appkit::EncodeTIFF({_width, _height, _rgba});
  if (!tiff) return nullptr;
  return std::make_shared<NSData>(std::move(*tiff));
}

NSBitmapImageRep::NSBitmapImageRep(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
    : NSObject(gBitmapCounter), _width(width), _height(height), _rgba(std::move(rgba)) {}

// Nil for nil data, for a forced failure, or for bytes DecodeTIFF cannot read. The decoded RGBA
// buffer is moved into the new rep.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::imageRepWithData(const std::shared_ptr<NSData>& data) {
  if (!data || panevo::sim::ShouldFail("NSBitmapImageRep.imageRepWithData")) return nullptr;
  auto image = panevo::appkit::DecodeTIFF(static_cast<const uint8_t*>(data->bytes()), data->length());
  if (!image) return nullptr;
  return std::make_shared<NSBitmapImageRep>(image->width, image->height, std::move(image->rgba));
}

// Only PNG and TIFF are written: any other file type leaves bytes empty and answers nil. The
// property dictionary is ignored.
std::shared_ptr<NSData> NSBitmapImageRep::representationUsingType(NSBitmapImageFileType type,
                                                                  const NSBitmapImageRepPropertyDictionary&) const {
  if (panevo::sim::ShouldFail("NSBitmapImageRep.representationUsingType")) return nullptr;
  std::optional<std::vector<uint8_t>> bytes;
  if (type == NSBitmapImageFileTypePNG) bytes = panevo::appkit::EncodePNG({_width, _height, _rgba});
  else if (type == NSBitmapImageFileTypeTIFF) bytes = panevo::appkit::EncodeTIFF({_width, _height, _rgba});
  if (!bytes) return nullptr;
  return std::make_shared<NSData>(std::move(*bytes));
}

// ---- NSCursor ------------------------------------------------------------------------------

NSCursor::NSCursor(std::shared_ptr<NSImage> image, NSPoint hotSpot)
    : NSObject(gCursorCounter), _image(std::move(image)), _hotSpot(hotSpot) {}

// Equal when both are the same object, or when both are SystemCursor objects with the same name. A
// cursor made from an arbitrary image equals only itself, even when its pixels and hot spot are
// identical.
bool NSCursor::isEqual(const std::shared_ptr<NSObject>& other) const {
  if (other.get() == this) return true;
  auto* self = dynamic_cast<const SystemCursor*>(this);
  auto* c = dynamic_cast<const SystemCursor*>(other.get());
  return self && c && c->name == self->name;
}

// Answers a plain cursor, which never compares equal to a standard cursor object.
std::shared_ptr<NSCursor> NSCursor::cursorWithImage(const std::shared_ptr<NSImage>& image, NSPoint hotSpot) {
  if (!image) return nullptr;
  return std::make_shared<NSCursor>(image, hotSpot);
}

namespace panevo::appkit {

// Memoizes by name under a mutex. The first call for a name draws its picture and stores a
// SystemCursor, and later calls return that same pointer. Unknown names store nothing and answer
// nil each time.
std::shared_ptr<NSCursor> StandardCursor(const std::string& name) {
  static std::mutex mutex;
  static auto* cursors = new std::map<std::string, std::shared_ptr<NSCursor>>();  // never destroyed
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cursors->find(name); it != cursors->end()) return it->second;
  auto picture = StandardPicture(name);
  if (!picture) return nullptr;
  return cursors->emplace(name, CursorOf(*picture, name)).first->second;
}

std::vector<std::string> StandardCursorNames() { return StandardPictureNames(); }

// For example, position 3 with directions 2 gives "frameResize:3:2", the same key StandardPicture
// accepts.
std::string FrameResizeName(NSCursorFrameResizePosition position, NSCursorFrameResizeDirections directions) {
  return "frameResize:" + std::to_string(position) + ":" + std::to_string(directions);
}

}  // namespace panevo::appkit

std::shared_ptr<NSCursor> NSCursor::currentSystemCursor() {
  namespace cursor = panevo::sim::cursor;
  // The query is counted before the failure check, so queries that are forced to fail are counted
  // too.
  cursor::CountQuery();
  if (panevo::sim::ShouldFail("NSCursor.currentSystemCursor")) return nullptr;
  cursor::SystemCursor current = cursor::Current();
  std::string name;
  // None answers nil. Custom answers a new plain cursor from the screen's picture, or nil without
  // one. Standard and frame-resize cursors fall through with a name to look up.
  switch (current.kind) {
    case cursor::Kind::None:
      return nullptr;
    case cursor::Kind::Custom:
      return current.picture ? CursorOf(*current.picture, "") : nullptr;
    case cursor::Kind::Standard:
      name = current.standard;
      break;
    case cursor::Kind::FrameResize:
      name = panevo::appkit::FrameResizeName(current.framePosition, current.frameDirections);
      break;
  }
  // Nil when the simulation reports a name that has no drawn picture.
  std::shared_ptr<NSCursor> standard = panevo::appkit::StandardCursor(name);
  if (!standard) return nullptr;
  // Same returns the shared object. Equal returns a new object that compares equal to it, built
  // from the screen's picture if there is one, else from the standard picture with the shared hot
  // spot. Picture returns a new plain cursor that looks the same but compares unequal.
  switch (current.match) {
    case cursor::Match::Same:
      return standard;
    case cursor::Match::Equal:
      return current.picture ? CursorOf(*current.picture, name)
                             : std::make_shared<SystemCursor>(ImageOf(*panevo::appkit::StandardPicture(name)),
                                                              standard->hotSpot(), name);
    case cursor::Match::Picture:
      return CursorOf(*panevo::appkit::StandardPicture(name), "");
  }
  // Reached only when match holds a value outside the listed cases.
  return nullptr;
}

// Unlike the methods generated below, this one has its own failure switch.
std::shared_ptr<NSCursor> NSCursor::arrowCursor() {
  if (panevo::sim::ShouldFail("NSCursor.arrowCursor")) return nullptr;
  return panevo::appkit::StandardCursor("arrowCursor");
}

// Each generated class method looks its cursor up by its own stringized name, so IBeamCursor()
// asks for "IBeamCursor". None of them has a failure switch.
#define PANEVO_STANDARD_CURSOR(method) \
  std::shared_ptr<NSCursor> NSCursor::method() { return panevo::appkit::StandardCursor(#method); }
PANEVO_STANDARD_CURSOR(IBeamCursor)
PANEVO_STANDARD_CURSOR(IBeamCursorForVerticalLayout)
PANEVO_STANDARD_CURSOR(pointingHandCursor)
PANEVO_STANDARD_CURSOR(openHandCursor)
PANEVO_STANDARD_CURSOR(closedHandCursor)
PANEVO_STANDARD_CURSOR(resizeLeftRightCursor)
PANEVO_STANDARD_CURSOR(resizeUpDownCursor)
PANEVO_STANDARD_CURSOR(resizeLeftCursor)
PANEVO_STANDARD_CURSOR(resizeRightCursor)
PANEVO_STANDARD_CURSOR(resizeUpCursor)
PANEVO_STANDARD_CURSOR(resizeDownCursor)
PANEVO_STANDARD_CURSOR(crosshairCursor)
PANEVO_STANDARD_CURSOR(operationNotAllowedCursor)
PANEVO_STANDARD_CURSOR(dragCopyCursor)
PANEVO_STANDARD_CURSOR(dragLinkCursor)
PANEVO_STANDARD_CURSOR(contextualMenuCursor)
PANEVO_STANDARD_CURSOR(disappearingItemCursor)
PANEVO_STANDARD_CURSOR(zoomInCursor)
PANEVO_STANDARD_CURSOR(zoomOutCursor)
#undef PANEVO_STANDARD_CURSOR

std::shared_ptr<NSCursor> NSCursor::frameResizeCursorFromPosition(NSCursorFrameResizePosition position,
                                                                  NSCursorFrameResizeDirections directions) {
  if (!AtLeast15()) return nullptr;
  return panevo::appkit::StandardCursor(panevo::appkit::FrameResizeName(position, directions));
}
