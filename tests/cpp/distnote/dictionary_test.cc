/*
 * Tests CFDictionary on its own: entry retain and release through the CFType callbacks, lookup by
 * content with those callbacks and by pointer without them, whole-dictionary equality, type IDs,
 * and a forced creation failure. Live counts the objects of one type name still alive, and the
 * first test compares it before and after, so a missing release shows up as a leak.
 */
#include <gtest/gtest.h>

#include "CoreFoundation/CFInternal.h"

namespace {

// A type name absent from LiveObjects counts as zero live objects.
long Live(const char* type) {
  for (auto& [name, n] : panevo::sim::LiveObjects())
    if (name == type) return n;
  return 0;
}

TEST(CFDictionary, CFTypeDictionaryRetainsComparesAndReleases) {
  long stringsBefore = Live("CFString");
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "key", kCFStringEncodingUTF8);
  CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, "value", kCFStringEncodingUTF8);
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  ASSERT_TRUE(d);
  CFDictionarySetValue(d, key, value);
  // Storing retains both key and value, so each holds its creation reference plus the
  // dictionary's.
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(value), 2);
  // An equal key made elsewhere finds the entry.
  EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("key")), value);
  EXPECT_TRUE(CFDictionaryContainsKey(d, CFSTR("key")));
  EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("other")));
  // Replacing releases the old value.
  CFDictionarySetValue(d, CFSTR("key"), kCFBooleanTrue);
  EXPECT_EQ(CFGetRetainCount(value), 1);
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_EQ(CFDictionaryGetValue(d, key), kCFBooleanTrue);
  CFDictionaryRemoveValue(d, key);
  EXPECT_EQ(CFDictionaryGetCount(d), 0);
  // The entry is put back so that CFRelease(d) must release it, bringing both counts back to 1.
  CFDictionarySetValue(d, key, value);
  CFRelease(d);
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFGetRetainCount(value), 1);
  CFRelease(key);
  CFRelease(value);
  EXPECT_EQ(Live("CFString"), stringsBefore);
  // Expects no dictionary alive at all, so any dictionary kept elsewhere in this binary would fail
  // it.
  EXPECT_EQ(Live("CFDictionary"), 0);
}

// With null callbacks keys are compared by address, so &b holds an equal int but finds nothing,
// and nothing is retained.
TEST(CFDictionary, PlainPointerDictionaryComparesByIdentity) {
  int a = 1, b = 1;
  const void* keys[] = {&a};
  const void* values[] = {&b};
  CFDictionaryRef d = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, nullptr, nullptr);
  EXPECT_EQ(CFDictionaryGetValue(d, &a), &b);
  EXPECT_EQ(CFDictionaryGetValue(d, &b), nullptr);
  const void* k = nullptr;
  const void* v = nullptr;
  CFDictionaryGetKeysAndValues(d, &k, &v);
  EXPECT_EQ(k, &a);
  EXPECT_EQ(v, &b);
  CFRelease(d);
}

TEST(CFDictionary, EqualityAndTypeIds) {
  const void* keys[] = {CFSTR("a"), CFSTR("b")};
  const void* values1[] = {kCFBooleanTrue, CFSTR("x")};
  const void* values2[] = {kCFBooleanTrue, CFSTR("y")};
  CFDictionaryRef d1 = CFDictionaryCreate(nullptr, keys, values1, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef d1b = CFDictionaryCreate(nullptr, keys, values1, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef d2 = CFDictionaryCreate(nullptr, keys, values2, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  EXPECT_TRUE(CFEqual(d1, d1b));
  EXPECT_FALSE(CFEqual(d1, d2));
  EXPECT_EQ(CFGetTypeID(d1), CFDictionaryGetTypeID());
  EXPECT_EQ(CFGetTypeID(CFSTR("a")), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
  EXPECT_NE(CFStringGetTypeID(), CFBooleanGetTypeID());
  EXPECT_NE(CFStringGetTypeID(), CFDictionaryGetTypeID());
  CFRelease(d1);
  CFRelease(d1b);
  CFRelease(d2);
}

TEST(CFDictionary, FailsOnRequest) {
  // The failure covers just one call; the next creation succeeds and must be released.
  panevo::sim::SetFailure("CFDictionaryCreateMutable", 1);
  EXPECT_EQ(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr), nullptr);
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  EXPECT_NE(d, nullptr);
  CFRelease(d);
}

}  // namespace
