#include "CoreGraphics/CGSession.h"

#include "sim/console_session.h"
#include "sim/sim.h"

CFDictionaryRef CGSessionCopyCurrentDictionary() {
  if (panevo::sim::ShouldFail("CGSessionCopyCurrentDictionary")) return nullptr;
  auto entries = panevo::sim::console::ConsoleDictionary(panevo::sim::console::Read());
  if (!entries) return nullptr;
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!d) return nullptr;
  for (const auto& e : *entries) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, e.key.c_str(), kCFStringEncodingUTF8);
    CFTypeRef value = e.isBoolean ? CFTypeRef(e.flag ? kCFBooleanTrue : kCFBooleanFalse)
                                  : CFStringCreateWithCString(kCFAllocatorDefault, e.text.c_str(), kCFStringEncodingUTF8);
    if (key && value) CFDictionarySetValue(d, key, value);
    if (key) CFRelease(key);
    if (value) CFRelease(value);
  }
  return d;
}
