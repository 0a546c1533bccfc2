#pragma once
// AppKit: cursors (NSCursor) with their images (NSImage) and bitmap representations
// (NSBitmapImageRep). Same conventions as Foundation/Foundation.h.
//
// The standard cursors are one object each for the life of the process. The current system
// cursor is whatever the Mac shows: NSCursor::currentSystemCursor answers the standard object
// itself, another object equal to it, or another object with only the same picture — the three
// ways a cursor can be recognised.
#include <memory>
#include <vector>

#include "Foundation/Foundation.h"

typedef double CGFloat;
struct NSSize {
  CGFloat width;
  CGFloat height;
};
struct NSPoint {
  CGFloat x;
  CGFloat y;
};

typedef NSUInteger NSBitmapImageFileType;
enum : NSBitmapImageFileType {
  NSBitmapImageFileTypeTIFF = 0,
  NSBitmapImageFileTypeBMP = 1,
  NSBitmapImageFileTypeGIF = 2,
  NSBitmapImageFileTypeJPEG = 3,
  NSBitmapImageFileTypePNG = 4,
  NSBitmapImageFileTypeJPEG2000 = 5,
};

typedef NSInteger NSCursorFrameResizePosition;
enum : NSCursorFrameResizePosition {
  NSCursorFrameResizePositionTop = 1,
  NSCursorFrameResizePositionLeft = 2,
  NSCursorFrameResizePositionBottom = 4,
  NSCursorFrameResizePositionRight = 8,
  NSCursorFrameResizePositionTopLeft = 3,
  NSCursorFrameResizePositionTopRight = 9,
  NSCursorFrameResizePositionBottomLeft = 6,
  NSCursorFrameResizePositionBottomRight = 12,
};
typedef NSUInteger NSCursorFrameResizeDirections;
enum : NSCursorFrameResizeDirections {
  NSCursorFrameResizeDirectionsInward = 1,
  NSCursorFrameResizeDirectionsOutward = 2,
  NSCursorFrameResizeDirectionsAll = 3,
};

// A picture of straight RGBA pixels, one pixel per point.
class NSImage : public NSObject {
 public:
  NSImage(uint32_t pixelsWide, uint32_t pixelsHigh, std::vector<uint8_t> rgba);
  NSSize size() const { return NSSize{CGFloat(_width), CGFloat(_height)}; }
  // A TIFF file of the picture (uncompressed RGBA); nil for an empty image. Fails on request
  // ("NSImage.TIFFRepresentation").
  std::shared_ptr<NSData> TIFFRepresentation() const;

 private:
  const uint32_t _width, _height;
  const std::vector<uint8_t> _rgba;
};

typedef std::shared_ptr<NSDictionary> NSBitmapImageRepPropertyDictionary;

class NSBitmapImageRep : public NSObject {
 public:
  // Reads TIFF data; nil for anything else or on request ("NSBitmapImageRep.imageRepWithData").
  static std::shared_ptr<NSBitmapImageRep> imageRepWithData(const std::shared_ptr<NSData>& data);
  // PNG (libpng) or TIFF of the bitmap; nil for other types or on request
  // ("NSBitmapImageRep.representationUsingType").
  std::shared_ptr<NSData> representationUsingType(NSBitmapImageFileType type,
                                                  const NSBitmapImageRepPropertyDictionary& properties) const;
  NSInteger pixelsWide() const { return NSInteger(_width); }
  NSInteger pixelsHigh() const { return NSInteger(_height); }
  NSBitmapImageRep(uint32_t width, uint32_t height, std::vector<uint8_t> rgba);

 private:
  const uint32_t _width, _height;
  const std::vector<uint8_t> _rgba;
};

class NSCursor : public NSObject {
 public:
  // An application's own cursor (initWithImage:hotSpot:).
  static std::shared_ptr<NSCursor> cursorWithImage(const std::shared_ptr<NSImage>& image, NSPoint hotSpot);

  // The cursor the system shows now, nil when there is none (or on request,
  // "NSCursor.currentSystemCursor").
  static std::shared_ptr<NSCursor> currentSystemCursor();

  // The standard cursors: the same object on every call.
  static std::shared_ptr<NSCursor> arrowCursor();  // nil on request ("NSCursor.arrowCursor")
  static std::shared_ptr<NSCursor> IBeamCursor();
  static std::shared_ptr<NSCursor> IBeamCursorForVerticalLayout();
  static std::shared_ptr<NSCursor> pointingHandCursor();
  static std::shared_ptr<NSCursor> openHandCursor();
  static std::shared_ptr<NSCursor> closedHandCursor();
  static std::shared_ptr<NSCursor> resizeLeftRightCursor();
  static std::shared_ptr<NSCursor> resizeUpDownCursor();
  static std::shared_ptr<NSCursor> resizeLeftCursor();
  static std::shared_ptr<NSCursor> resizeRightCursor();
  static std::shared_ptr<NSCursor> resizeUpCursor();
  static std::shared_ptr<NSCursor> resizeDownCursor();
  static std::shared_ptr<NSCursor> crosshairCursor();
  static std::shared_ptr<NSCursor> operationNotAllowedCursor();
  static std::shared_ptr<NSCursor> dragCopyCursor();
  static std::shared_ptr<NSCursor> dragLinkCursor();
  static std::shared_ptr<NSCursor> contextualMenuCursor();
  static std::shared_ptr<NSCursor> disappearingItemCursor();
  static std::shared_ptr<NSCursor> zoomInCursor();
  static std::shared_ptr<NSCursor> zoomOutCursor();
  // From macOS 15.0.0 only: on an earlier system the method does not exist and this answers nil.
  // Nil as well for a position or directions value outside the enumerations.
  static std::shared_ptr<NSCursor> frameResizeCursorFromPosition(NSCursorFrameResizePosition position,
                                                                 NSCursorFrameResizeDirections directions);

  std::shared_ptr<NSImage> image() const { return _image; }
  NSPoint hotSpot() const { return _hotSpot; }
  // Identity, or both are the same system cursor.
  bool isEqual(const std::shared_ptr<NSObject>& other) const override;

  // initWithImage:hotSpot:
  NSCursor(std::shared_ptr<NSImage> image, NSPoint hotSpot);

 private:
  const std::shared_ptr<NSImage> _image;
  const NSPoint _hotSpot;
};
