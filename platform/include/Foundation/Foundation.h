#pragma once
// Foundation stand-in: the object classes the deliverables use (data, strings, numbers,
// dictionaries, JSON serialisation, errors, process information, autorelease pools).
//
// Objective-C objects are C++ objects held by std::shared_ptr (the platform counts references);
// class methods are static member functions and instance methods member functions, each named
// after its selector's first part (`dataWithJSONObject:options:error:` is
// `NSJSONSerialization::dataWithJSONObject(object, options, error)`). A method that answers nil
// answers an empty pointer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef unsigned long NSUInteger;
typedef long NSInteger;

// How the stand-in counts the live objects of one of its classes; opaque outside it.
struct __NSObjectCounter;

// Base of every object. Live objects are counted per class (the stand-in's classes under their
// own names, every other class as "NSObject"), so that tests can see what a call left behind.
class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject();
  virtual ~NSObject();
  // The Objective-C runtime's view of operations looked up by name, through which code reaches
  // the platform's private operations: whether the object answers `selector` (respondsToSelector:),
  // how many arguments it takes (its method signature's, without the receiver and selector; -1
  // when not answered), and a call with the arguments boxed (NSNumber for numbers and booleans)
  // that answers the returned object, or puts the bytes of a returned plain value into
  // `returnValue` (methodReturnLength of them; none for an operation without a result). NSObject
  // answers none of them.
  virtual bool respondsToSelector(const std::string& selector) const;
  virtual long numberOfArgumentsForSelector(const std::string& selector) const;
  virtual std::shared_ptr<NSObject> invokeSelector(const std::string& selector,
                                                   const std::vector<std::shared_ptr<NSObject>>& arguments,
                                                   std::vector<uint8_t>* returnValue);
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  // NSObject's isEqual: is identity; classes with values compare them.
  virtual bool isEqual(const std::shared_ptr<NSObject>& other) const;
  // performSelectorOnMainThread:withObject:waitUntilDone:, the selector and its object given as
  // one call. On the main thread with `waitUntilDone` it runs at once; otherwise it is queued on
  // the main run loop, and with `waitUntilDone` the caller waits until it has run there.
  static void performSelectorOnMainThread(std::function<void()> selectorWithObject, bool waitUntilDone);

 protected:
  explicit NSObject(__NSObjectCounter& counter);

 private:
  __NSObjectCounter* _counter;
};

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

struct NSRange {
  NSUInteger location;
  NSUInteger length;
};
constexpr NSUInteger NSNotFound = NSUInteger(-1) >> 1;

class NSString : public NSObject {
 public:
  explicit NSString(std::string utf8);
  static std::shared_ptr<NSString> stringWithUTF8String(const char* text);
  const char* UTF8String() const { return _utf8.c_str(); }
  NSUInteger length() const;  // UTF-16 units
  // Bytes of the text in the encoding (UTF-8 only), terminator not counted.
  NSUInteger lengthOfBytesUsingEncoding(NSStringEncoding encoding) const;
  bool isEqualToString(const std::shared_ptr<NSString>& other) const;
  bool isEqual(const std::shared_ptr<NSObject>& other) const override;
  // initWithBytes:length:encoding: nil unless the bytes are valid UTF-8 (NUL bytes are kept; a
  // UTF8String of such a string ends at the first of them, as on the platform).
  static std::shared_ptr<NSString> initWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding);
  // Paths: absolute when the text begins with "/" or "~" (the platform counts a tilde path as
  // absolute although nothing expands it).
  bool isAbsolutePath() const;
  // The first occurrence of the text of `other`, in UTF-16 units; {NSNotFound, 0} when it does not
  // occur or is empty.
  NSRange rangeOfString(const std::shared_ptr<NSString>& other) const;
  // The format with "%@" (or "%1$@" ...) replaced by the texts of `objects` in turn and "%%" by
  // "%"; a missing object shows as "(null)", any other conversion is kept as written.
  static std::shared_ptr<NSString> stringWithFormat(const std::shared_ptr<NSString>& format,
                                                    const std::vector<std::shared_ptr<NSString>>& objects);
  // Letters A-Z lowered; every other character kept.
  std::shared_ptr<NSString> lowercaseString() const;
  bool containsString(const std::shared_ptr<NSString>& other) const;
  // The path with one component added, a single '/' between them.
  std::shared_ptr<NSString> stringByAppendingPathComponent(const std::shared_ptr<NSString>& component) const;
  // The UTF-8 bytes of the text; nil for an encoding other than UTF-8 or a text that is not
  // valid UTF-8 (it cannot be encoded).
  std::shared_ptr<class NSData> dataUsingEncoding(NSStringEncoding encoding) const;

 private:
  const std::string _utf8;
};

typedef NSUInteger NSDataBase64EncodingOptions;
enum : NSDataBase64EncodingOptions {
  NSDataBase64Encoding64CharacterLineLength = 1,
  NSDataBase64Encoding76CharacterLineLength = 2,
  NSDataBase64EncodingEndLineWithCarriageReturn = 16,
  NSDataBase64EncodingEndLineWithLineFeed = 32,
};

class NSData : public NSObject {
 public:
  explicit NSData(std::vector<uint8_t> bytes);
  static std::shared_ptr<NSData> dataWithBytes(const void* bytes, NSUInteger length);
  const void* bytes() const { return _bytes.data(); }
  NSUInteger length() const { return _bytes.size(); }
  bool isEqualToData(const std::shared_ptr<NSData>& other) const;
  bool isEqual(const std::shared_ptr<NSObject>& other) const override;
  // Standard Base64 (RFC 4648 alphabet, padded); options 0: one line without breaks.
  std::shared_ptr<NSString> base64EncodedStringWithOptions(NSDataBase64EncodingOptions options) const;

 private:
  const std::vector<uint8_t> _bytes;
};

class NSNumber : public NSObject {
 public:
  enum class Kind : uint8_t { Bool, Integer, Double, Int, UnsignedInt };
  static std::shared_ptr<NSNumber> numberWithBool(bool value);
  static std::shared_ptr<NSNumber> numberWithInt(int32_t value);
  static std::shared_ptr<NSNumber> numberWithUnsignedInt(uint32_t value);
  static std::shared_ptr<NSNumber> numberWithDouble(double value);
  static std::shared_ptr<NSNumber> numberWithLongLong(long long value);
  bool boolValue() const;
  double doubleValue() const;
  long long longLongValue() const;
  // The type encoding of the value it was made with: "c" (a boolean), "q" (long long), "d"
  // (double), "i" (signed 32-bit), "I" (unsigned 32-bit).
  const char* objCType() const;
  bool isEqual(const std::shared_ptr<NSObject>& other) const override;
  NSNumber(Kind kind, double d, long long i);

 private:
  const Kind _kind;
  const double _double;
  const long long _integer;
};

class NSDictionary : public NSObject {
 public:
  // Answers nil when an object or key is nil (the platform raises instead).
  static std::shared_ptr<NSDictionary> dictionaryWithObjects(const std::shared_ptr<NSObject>* objects,
                                                             const std::shared_ptr<NSObject>* keys, NSUInteger count);
  static std::shared_ptr<NSDictionary> dictionary();
  NSUInteger count() const { return _entries.size(); }
  std::shared_ptr<NSObject> objectForKey(const std::shared_ptr<NSObject>& key) const;
  // Calls the block for each key and object, in the order the keys were first given, until it
  // sets *stop.
  void enumerateKeysAndObjectsUsingBlock(
      const std::function<void(const std::shared_ptr<NSObject>& key, const std::shared_ptr<NSObject>& object,
                               bool* stop)>& block) const;
  NSDictionary();

 private:
  // Key and object pairs, each key once, in the order first given.
  std::vector<std::pair<std::shared_ptr<NSObject>, std::shared_ptr<NSObject>>> _entries;
};

class NSArray : public NSObject {
 public:
  // Answers nil when an object is nil (the platform raises instead).
  static std::shared_ptr<NSArray> arrayWithObjects(std::vector<std::shared_ptr<NSObject>> objects);
  NSUInteger count() const { return _objects.size(); }
  // nil past the end (the platform raises instead).
  std::shared_ptr<NSObject> objectAtIndex(NSUInteger index) const;
  explicit NSArray(std::vector<std::shared_ptr<NSObject>> objects);

 private:
  const std::vector<std::shared_ptr<NSObject>> _objects;
};

class NSError : public NSObject {
 public:
  NSError(std::string domain, NSInteger code, std::string description);
  const std::string& domain() const { return _domain; }
  NSInteger code() const { return _code; }
  // The text that describes the error to the user.
  const std::string& localizedDescription() const { return _description; }

 private:
  const std::string _domain;
  const NSInteger _code;
  const std::string _description;
};

typedef NSUInteger NSJSONWritingOptions;
enum : NSJSONWritingOptions {
  NSJSONWritingPrettyPrinted = 1,
  NSJSONWritingSortedKeys = 2,
  NSJSONWritingFragmentsAllowed = 4,
  NSJSONWritingWithoutEscapingSlashes = 8,
};

class NSJSONSerialization {
 public:
  // Dictionaries with string keys, strings, numbers (finite) and booleans; the top level is a
  // dictionary unless fragments are allowed. Anything else answers nil and sets *error. Fails on
  // request ("NSJSONSerialization.dataWithJSONObject").
  static std::shared_ptr<NSData> dataWithJSONObject(const std::shared_ptr<NSObject>& object,
                                                    NSJSONWritingOptions options, std::shared_ptr<NSError>* error);
  static bool isValidJSONObject(const std::shared_ptr<NSObject>& object);
};

struct NSOperatingSystemVersion {
  NSInteger majorVersion;
  NSInteger minorVersion;
  NSInteger patchVersion;
};

class NSProcessInfo : public NSObject {
 public:
  static std::shared_ptr<NSProcessInfo> processInfo();
  NSOperatingSystemVersion operatingSystemVersion() const;
  bool isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const;
  // Seconds since the simulated Mac started (its virtual clock).
  double systemUptime() const;
  NSProcessInfo();
};

// An autorelease pool scope (@autoreleasepool). Objects here are released by their last owner,
// so a pool holds nothing; it marks the scope as the platform's code does.
class NSAutoreleasePool {
 public:
  NSAutoreleasePool();
  ~NSAutoreleasePool();
  NSAutoreleasePool(const NSAutoreleasePool&) = delete;
  NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;
};

// Threads, as far as code asks which thread it is on.
class NSThread {
 public:
  // True on the process's main thread, the thread of the main run loop.
  static bool isMainThread();
  // The process's main thread.
  static NSThread* mainThread();
  // Blocks the calling thread for `seconds`, scaled by the simulated Mac's time scale.
  static void sleepForTimeInterval(double seconds);
};
