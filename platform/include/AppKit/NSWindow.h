/*
 * Declares the window type that programs create through initWithContentRect and then adjust with
 * setters for alpha and level, or show with makeKeyAndOrderFront, which changes the key and
 * visible state the queries read back.
 */
#pragma once
// Windows of a program, recorded in the simulated Mac with their content
// rectangle, style, backing, alpha, level and whether they are key and ordered front.
#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/Foundation.h"

// NSRect is CGRect itself, so NSMakeRect only forwards its four values to CGRectMake.
typedef CGRect NSRect;
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectMake(x, y, w, h); }

typedef NSUInteger NSWindowStyleMask;
// Style values are bit flags combined with |: Titled, Closable and Resizable give 1|2|8 = 11,
// while Borderless is 0, meaning no flag set.
enum : NSWindowStyleMask {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1,
  NSWindowStyleMaskClosable = 2,
  NSWindowStyleMaskMiniaturizable = 4,
  NSWindowStyleMaskResizable = 8,
};

typedef NSUInteger NSBackingStoreType;
enum : NSBackingStoreType { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };

typedef NSInteger NSWindowLevel;
constexpr NSWindowLevel NSNormalWindowLevel = 0;
constexpr NSWindowLevel NSFloatingWindowLevel = 3;

class NSWindow : public NSObject {
 public:
  // alloc + initWithContentRect:styleMask:backing:defer:
  static std::shared_ptr<NSWindow> initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                                       NSBackingStoreType backing, bool defer);
  void setAlphaValue(CGFloat alpha);
  CGFloat alphaValue() const;
  void setLevel(NSWindowLevel level);
  NSWindowLevel level() const;
  void makeKeyAndOrderFront(const std::shared_ptr<NSObject>& sender);
  bool isKeyWindow() const;
  bool isVisible() const;
  NSInteger windowNumber() const;

  NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer);

 private:
  void Record() const;
  NSInteger _number;
  NSRect _contentRect;
  NSWindowStyleMask _style;
  NSBackingStoreType _backing;
  bool _defer;
  // A new window starts fully opaque at the normal level, neither key nor visible until
  // makeKeyAndOrderFront is called.
  CGFloat _alpha = 1.0;
  NSWindowLevel _level = NSNormalWindowLevel;
  bool _key = false;
  bool _visible = false;
};
