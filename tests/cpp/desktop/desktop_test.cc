// The stand-in's desktop: file URLs with real percent-encoding, path checks, the pasteboard's
// shapes, the window list's options and accessibility's windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "AppKit/NSPasteboard.h"
#include "ApplicationServices/AXUIElement.h"
#include "CoreGraphics/CGWindow.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"
#include "sim/applications.h"
#include "sim/pasteboard.h"
#include "sim/processes.h"
#include "sim/sim.h"

namespace {
namespace apps = panevo::sim::applications;
namespace pb = panevo::sim::pasteboard;

// Wraps UTF-8 text in a shared NSString, the form the path, pasteboard and URL calls below take.
std::shared_ptr<NSString> S(const std::string& text) { return std::make_shared<NSString>(text); }

// Sets scheme, host and path on NSURLComponents and returns URL() as it comes back, which is null
// when the components make no URL or a failure was requested.
std::shared_ptr<NSURL> FileURL(const std::string& path) {
  NSURLComponents c;
  c.setScheme(S("file"));
  c.setHost(S(""));
  c.setPath(S(path));
  return c.URL();
}

// Each case checks both directions: the path encodes to exactly this absolute string, and path()
// decodes it back to the same bytes. A space becomes %20 and '%' itself %25, '#' and '?' are
// escaped while '=' is kept, and each byte of a multi-byte UTF-8 character is escaped on its own
// in uppercase hex. The last case's punctuation passes through untouched.
TEST(FileURLs, PercentEncodingRoundTrip) {
  struct Case {
    std::string path, url;
  } cases[] = {
      {"/tmp/plain.txt", "file:///tmp/plain.txt"},
      {"/tmp/a b", "file:///tmp/a%20b"},
      {"/tmp/100%", "file:///tmp/100%25"},
      {"/tmp/#1?x=y", "file:///tmp/%231%3Fx=y"},
      {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
      {"/tmp/\xF0\x9F\x98\x80", "file:///tmp/%F0%9F%98%80"},
      {"/tmp/e\xCC\x81", "file:///tmp/e%CC%81"},  // combining accent kept as given, not composed
      {"/tmp/[x]{y}\"<>\\^`|", "file:///tmp/%5Bx%5D%7By%7D%22%3C%3E%5C%5E%60%7C"},
      {"/tmp/;,&=+$!'()*@:~-._", "file:///tmp/;,&=+$!'()*@:~-._"},
  };
  // ASSERT_TRUE ends the whole test at the first path that gives no URL, and reports that path.
  for (const Case& c : cases) {
    auto url = FileURL(c.path);
    ASSERT_TRUE(url) << c.path;
    EXPECT_EQ(url->absoluteString(), c.url);
    EXPECT_TRUE(url->isFileURL());
    ASSERT_TRUE(url->path());
    EXPECT_EQ(std::string(url->path()->UTF8String()), c.path);
  }
}

// URL() gives null for a path without a leading slash once a host is set, and for a scheme that
// starts with a digit.
TEST(FileURLs, ComponentsThatMakeNoURL) {
  NSURLComponents relative;
  relative.setScheme(S("file"));
  relative.setHost(S(""));
  relative.setPath(S("tmp/x"));
  EXPECT_FALSE(relative.URL());  // a host needs an absolute path
  NSURLComponents badScheme;
  badScheme.setScheme(S("1file"));
  badScheme.setPath(S("/x"));
  EXPECT_FALSE(badScheme.URL());
  // A count of 1 makes just the next URL() call fail, so the second FileURL call with the same
  // path succeeds.
  panevo::sim::SetFailure("NSURLComponents.URL", 1);
  EXPECT_FALSE(FileURL("/tmp/x"));
  EXPECT_TRUE(FileURL("/tmp/x"));
}

// path() is null when there is no path or when the percent-decoded bytes are not valid UTF-8. The
// %ED%A0%80 case encodes a surrogate. A trailing slash is dropped except on the root, and the
// scheme is matched without regard to case.
TEST(FileURLs, PathsThatDoNotDecode) {
  EXPECT_FALSE(NSURL::URLWithString("file://")->path());               // no path
  EXPECT_FALSE(NSURL::URLWithString("file:///tmp/%FF%FE")->path());    // not UTF-8
  EXPECT_FALSE(NSURL::URLWithString("file:///tmp/%ED%A0%80")->path()); // a surrogate
  auto nul = NSURL::URLWithString("file:///tmp/a%00b")->path();
  ASSERT_TRUE(nul);
  // "/tmp/a" is six UTF-16 units, so the NUL decoded from %00 is kept and sits at location 6.
  EXPECT_EQ(nul->rangeOfString(S(std::string(1, '\0'))).location, 6u);
  EXPECT_STREQ(NSURL::URLWithString("file:///tmp/dir/")->path()->UTF8String(), "/tmp/dir");
  EXPECT_STREQ(NSURL::URLWithString("file:///")->path()->UTF8String(), "/");
  EXPECT_FALSE(NSURL::URLWithString("https://example.com/x")->isFileURL());
  EXPECT_TRUE(NSURL::URLWithString("FILE:///x")->isFileURL());
}

// isAbsolutePath accepts a leading '/' or '~', and an empty string is not absolute. initWithBytes
// refuses a cut-off sequence and an overlong NUL, but it keeps a real embedded NUL and counts it
// in length().
TEST(Strings, PathChecksAndUtf8) {
  EXPECT_TRUE(S("/x")->isAbsolutePath());
  EXPECT_TRUE(S("~/x")->isAbsolutePath());
  EXPECT_FALSE(S("x/y")->isAbsolutePath());
  EXPECT_FALSE(S("")->isAbsolutePath());
  EXPECT_FALSE(NSString::initWithBytes("\xC3", 1, NSUTF8StringEncoding));
  EXPECT_FALSE(NSString::initWithBytes("\xC0\x80", 2, NSUTF8StringEncoding));  // overlong NUL
  auto withNul = NSString::initWithBytes("a\0b", 3, NSUTF8StringEncoding);
  ASSERT_TRUE(withNul);
  EXPECT_EQ(withNul->length(), 3u);
  // The emoji is one code point but two UTF-16 units, so "x" is found at 2 and not at 1.
  EXPECT_EQ(S("\xF0\x9F\x98\x80x")->rangeOfString(S("x")).location, 2u);  // UTF-16 units
  EXPECT_EQ(S("abc")->rangeOfString(S("d")).location, NSNotFound);
}

// Queries the real file system of the machine running the test. The last check shows an embedded
// NUL does not shorten the path to "/": the call returns false although "/" exists.
TEST(FileManager, RealFileSystem) {
  auto fm = NSFileManager::defaultManager();
  EXPECT_TRUE(fm->fileExistsAtPath(S("/")));
  EXPECT_TRUE(fm->fileExistsAtPath(S("/proc/self")));
  EXPECT_FALSE(fm->fileExistsAtPath(S("/nonexistent/panevo")));
  EXPECT_FALSE(fm->fileExistsAtPath(S("")));
  EXPECT_FALSE(fm->fileExistsAtPath(NSString::initWithBytes("/\0tmp", 5, NSUTF8StringEncoding)));
}

// The second argument of SetFromOtherApplication decides where the filenames list comes from. With
// false it is derived by decoding each public.file-url entry, giving "/tmp/a b" from %20. With
// true the third argument is used exactly as given, even a non-array plist or none at all.
TEST(Pasteboard, FileNamesListShapesAndDerivation) {
  panevo::sim::Reset();
  auto board = NSPasteboard::generalPasteboard();
  // After Reset the general board holds no filenames list.
  EXPECT_FALSE(board->propertyListForType(NSFilenamesPboardType));
  // Derived from file URLs.
  pb::SetFromOtherApplication({pb::Item{{{"public.file-url", "file:///tmp/a%20b"}}}}, false, std::nullopt);
  auto names = std::dynamic_pointer_cast<NSArray>(board->propertyListForType(NSFilenamesPboardType));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->count(), 1u);
  EXPECT_STREQ(std::dynamic_pointer_cast<NSString>(names->objectAtIndex(0))->UTF8String(), "/tmp/a b");
  // Given explicitly as something that is not an array.
  pb::Plist text;
  text.kind = pb::Plist::Kind::String;
  text.text = "/tmp/x";
  // SetFromOtherApplication returns the board's new change count.
  long count = pb::SetFromOtherApplication({}, true, text);
  EXPECT_EQ(board->changeCount(), count);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(board->propertyListForType(NSFilenamesPboardType)));
  // Given as none although there are file URLs.
  pb::SetFromOtherApplication({pb::Item{{{"public.file-url", "file:///tmp/x"}}}}, true, std::nullopt);
  // An explicit none wins over the file URLs that would otherwise be derived.
  EXPECT_FALSE(board->propertyListForType(NSFilenamesPboardType));
}

TEST(Pasteboard, ReadingURLsAndRefusedWrites) {
  panevo::sim::Reset();
  // Of the four items, the https public.url is left out by the file-URLs-only option and "not a
  // url" does not parse, so neither is returned. The result keeps the order of the items.
  pb::SetFromOtherApplication({pb::Item{{{"public.file-url", "https://example.com/"}}},
                               pb::Item{{{"public.url", "https://example.com/other"}}},
                               pb::Item{{{"public.url", "file:///tmp/u"}}}, pb::Item{{{"public.file-url", "not a url"}}}},
                              false, std::nullopt);
  auto board = NSPasteboard::generalPasteboard();
  std::shared_ptr<NSObject> keys[] = {S(NSPasteboardURLReadingFileURLsOnlyKey)};
  std::shared_ptr<NSObject> values[] = {NSNumber::numberWithBool(true)};
  auto urls = board->readObjectsForClasses({NSPasteboardReadingClass::NSURL},
                                           NSDictionary::dictionaryWithObjects(values, keys, 1));
  ASSERT_EQ(urls->count(), 2u);  // the file-URL entry as it is, the file URL among the plain URLs
  EXPECT_EQ(std::dynamic_pointer_cast<NSURL>(urls->objectAtIndex(0))->absoluteString(), "https://example.com/");
  EXPECT_EQ(std::dynamic_pointer_cast<NSURL>(urls->objectAtIndex(1))->absoluteString(), "file:///tmp/u");

  // clearContents returns the new change count, one above the old one.
  long before = board->changeCount();
  EXPECT_EQ(board->clearContents(), before + 1);
  auto item = std::make_shared<NSPasteboardItem>();
  ASSERT_TRUE(item->setString(S("file:///tmp/x"), NSPasteboardTypeFileURL));
  // Neither the forced failure nor an array holding a non-item writes anything. The board stays
  // empty until the third writeObjects call.
  panevo::sim::SetFailure("NSPasteboard.writeObjects", 1);
  EXPECT_FALSE(board->writeObjects(NSArray::arrayWithObjects({item})));
  EXPECT_TRUE(pb::Current().items.empty());
  EXPECT_FALSE(board->writeObjects(NSArray::arrayWithObjects({S("not an item")})));
  EXPECT_TRUE(board->writeObjects(NSArray::arrayWithObjects({item})));
  EXPECT_EQ(pb::Current().items.size(), 1u);
  // A successful write after clearContents leaves the change count where clearContents set it.
  EXPECT_EQ(board->changeCount(), before + 1);
}

// Numbers of the window list's dictionaries for the windows an option lists.
std::vector<uint32_t> Listed(CGWindowListOption option, CGWindowID relative) {
  std::vector<uint32_t> out;
  // A null list, as when a failure is requested, gives an empty vector.
  CFArrayRef list = CGWindowListCopyWindowInfo(option, relative);
  if (!list) return out;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    auto d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
    int32_t n = 0;
    // Each window dictionary's number is read as a signed 32-bit value, then stored unsigned.
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, kCGWindowNumber)), kCFNumberSInt32Type, &n);
    out.push_back(uint32_t(n));
  }
  // The list came from a Copy call, so it is released here.
  CFRelease(list);
  return out;
}

// The list keeps the order given to SetWindowList, front first. Window 11 is off screen, 12 lacks
// the on-screen key, and 13 is a desktop element. Below 10 gives 12 and 13 because the off-screen
// 11 is skipped, and above 12 gives just 10 for the same reason. An unknown window number gives an
// empty list.
TEST(WindowList, Options) {
  panevo::sim::Reset();
  apps::ServerWindow a, b, c, desk;
  a.number = 10, b.number = 11, c.number = 12, desk.number = 13;
  b.onScreen = false;
  c.hasOnScreen = false;  // no key: still listed as on screen
  desk.desktopElement = true;
  apps::SetWindowList({a, b, c, desk});
  using V = std::vector<uint32_t>;
  EXPECT_EQ(Listed(kCGWindowListOptionAll, 0), (V{10, 11, 12, 13}));
  EXPECT_EQ(Listed(kCGWindowListOptionOnScreenOnly, 0), (V{10, 12, 13}));
  EXPECT_EQ(Listed(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0), (V{10, 12}));
  EXPECT_EQ(Listed(kCGWindowListOptionIncludingWindow, 11), (V{11}));
  EXPECT_EQ(Listed(kCGWindowListOptionIncludingWindow, 99), (V{}));
  EXPECT_EQ(Listed(kCGWindowListOptionOnScreenBelowWindow, 10), (V{12, 13}));
  EXPECT_EQ(Listed(kCGWindowListOptionOnScreenAboveWindow, 12), (V{10}));
  // With a failure requested, the copy call returns null and the later call is unaffected.
  panevo::sim::SetFailure("CGWindowListCopyWindowInfo", 1);
  EXPECT_FALSE(CGWindowListCopyWindowInfo(0, 0));
}

TEST(WindowList, BoundsAndContainment) {
  CGRect r;
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // An empty dictionary lacks the four keys, so no rect is made.
  EXPECT_FALSE(CGRectMakeWithDictionaryRepresentation(d, &r));
  double v = 5;
  for (const char* key : {"X", "Y", "Width", "Height"}) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &v);
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFDictionarySetValue(d, k, n);
    CFRelease(n);
    CFRelease(k);
  }
  // All four keys are set to 5, so the rect covers x and y from 5 up to but not including 10.
  EXPECT_TRUE(CGRectMakeWithDictionaryRepresentation(d, &r));
  CFRelease(d);
  // The minimum edges are inside and the maximum edges outside, so 9.99 is contained and 10 is
  // not. A NaN coordinate and a zero-width rect contain nothing.
  EXPECT_TRUE(CGRectContainsPoint(r, CGPoint{5, 5}));
  EXPECT_TRUE(CGRectContainsPoint(r, CGPoint{9.99, 9.99}));
  EXPECT_FALSE(CGRectContainsPoint(r, CGPoint{10, 5}));  // right edge out
  EXPECT_FALSE(CGRectContainsPoint(r, CGPoint{NAN, 5}));
  EXPECT_FALSE(CGRectContainsPoint(CGRectMake(0, 0, 0, 10), CGPoint{0, 1}));
}

TEST(Accessibility, WindowsRaiseMainFocusedAndTrust) {
  panevo::sim::Reset();
  apps::ServerWindow front, back;
  front.number = 20, front.ownerPid = 430, front.width = 100, front.height = 100;
  // back.axSize = false makes the window report no AXSize, while its position is still readable.
  back.number = 21, back.ownerPid = 430, back.x = 500, back.width = 100, back.height = 100, back.axSize = false;
  apps::SetWindowList({front, back});
  AXUIElementRef app = AXUIElementCreateApplication(430);
  CFTypeRef windows = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(app, CFSTR("AXWindows"), &windows), kAXErrorSuccess);
  // Both windows of pid 430 are listed in window-list order, so index 1 is window 21, the one at x
  // 500.
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(windows)), 2);
  auto second = static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(windows), 1));
  CFTypeRef value = nullptr;
  EXPECT_EQ(AXUIElementCopyAttributeValue(second, CFSTR("AXSize"), &value), kAXErrorNoValue);
  ASSERT_EQ(AXUIElementCopyAttributeValue(second, CFSTR("AXPosition"), &value), kAXErrorSuccess);
  CGPoint p{};
  // AXValueGetValue refuses to read the point value as a size and only fills p when the requested
  // type matches.
  EXPECT_FALSE(AXValueGetValue(static_cast<AXValueRef>(value), kAXValueTypeCGSize, &p));
  EXPECT_TRUE(AXValueGetValue(static_cast<AXValueRef>(value), kAXValueTypeCGPoint, &p));
  EXPECT_EQ(p.x, 500);
  CFRelease(value);
  EXPECT_EQ(AXUIElementPerformAction(second, CFSTR("AXRaise")), kAXErrorSuccess);
  EXPECT_EQ(AXUIElementSetAttributeValue(second, CFSTR("AXMain"), kCFBooleanTrue), kAXErrorSuccess);
  auto list = apps::WindowList();
  // Raising window 21 moved it ahead of window 20, counted one raise, and the AXMain write marked
  // it main.
  EXPECT_EQ(list[0].number, 21u);
  EXPECT_EQ(list[0].raises, 1);
  EXPECT_TRUE(list[0].main);
  panevo::sim::processes::SetAccessibilityTrusted(false);
  // Once trust is turned off, reading windows and performing actions give kAXErrorAPIDisabled, yet
  // setting AXFrontmost on the application still succeeds.
  EXPECT_EQ(AXUIElementCopyAttributeValue(app, CFSTR("AXWindows"), &value), kAXErrorAPIDisabled);
  EXPECT_EQ(AXUIElementPerformAction(second, CFSTR("AXRaise")), kAXErrorAPIDisabled);
  EXPECT_EQ(AXUIElementSetAttributeValue(app, CFSTR("AXFrontmost"), kCFBooleanTrue), kAXErrorSuccess);
  CFRelease(windows);
  CFRelease(app);
  // Resetting again keeps the untrusted state and this window list out of later tests.
  panevo::sim::Reset();
}

}  // namespace
