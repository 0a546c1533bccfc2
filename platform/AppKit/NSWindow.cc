/*
 * Windows that exist as records on the simulated Mac. Each window gets a process-wide increasing
 * number. On creation and after every setter it pushes its full state to the simulated window list
 * under that number. The getters read the object's own fields, not the simulated record.
 */
#include "AppKit/NSWindow.h"

#include <atomic>

#include "Foundation/NSInternal.h"
#include "sim/applications.h"

namespace {
__NSObjectCounter gWindowCounter("NSWindow");
// Atomic, so windows created on different threads never share a number; numbering starts at 1.
std::atomic<NSInteger> gNextWindowNumber{1};
}  // namespace

NSWindow::NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer)
    : NSObject(gWindowCounter), _number(gNextWindowNumber.fetch_add(1)), _contentRect(contentRect), _style(style),
      _backing(backing), _defer(defer) {}

std::shared_ptr<NSWindow> NSWindow::initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                                        NSBackingStoreType backing, bool defer) {
  // A simulated failure returns before the constructor runs, so no window number is used up.
  if (panevo::sim::ShouldFail("NSWindow.initWithContentRect")) return nullptr;
  auto window = std::make_shared<NSWindow>(contentRect, style, backing, defer);
  window->Record();
  return window;
}

void NSWindow::Record() const {
  panevo::sim::applications::Window w;
  w.number = _number;
  w.x = _contentRect.origin.x;
  w.y = _contentRect.origin.y;
  w.width = _contentRect.size.width;
  w.height = _contentRect.size.height;
  w.styleMask = _style;
  w.backing = _backing;
  w.defer = _defer;
  w.alpha = _alpha;
  w.level = _level;
  w.key = _key;
  w.visible = _visible;
  panevo::sim::applications::SetWindow(w);
}

void NSWindow::setAlphaValue(CGFloat alpha) {
  // Clamped to the range 0 to 1, so 1.5 is stored as 1 and -0.2 as 0.
  _alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
  Record();
}
CGFloat NSWindow::alphaValue() const { return _alpha; }

void NSWindow::setLevel(NSWindowLevel level) {
  _level = level;
  Record();
}
NSWindowLevel NSWindow::level() const { return _level; }

void NSWindow::makeKeyAndOrderFront(const std::shared_ptr<NSObject>&) {
  _key = true;
  _visible = true;
  Record();
}
bool NSWindow::isKeyWindow() const { return _key; }
bool NSWindow::isVisible() const { return _visible; }
NSInteger NSWindow::windowNumber() const { return _number; }
