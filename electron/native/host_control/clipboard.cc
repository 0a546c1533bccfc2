// File lists through the general pasteboard: reading the files another application copied
// (its file-names list, else its file URLs), writing files as file-URL items, and clearing the
// pasteboard only while it still holds the list the caller put there.
//
// Threads: any JavaScript thread for reading and writing; clearing only on the process's main
// thread. The pasteboard is the system's, not the add-on's: these functions keep no state of their
// own, so there is no lock here.
#include "clipboard.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"
#include "desktop_logic.h"
#include "napi_args.h"

namespace panevo::hostcontrol {
namespace {

constexpr const char* kClipboardErrorCode = "CLIPBOARD_ERROR";

napi_value ThrowClipboardError(napi_env env, const char* message) {
  napi_throw_error(env, kClipboardErrorCode, message);
  return nullptr;
}

// Drops an exception a getter or proxy left pending, so that the add-on's own error can be thrown.
void ClearPendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// The paths argument of write and clear: exactly one argument, an array of 1–256 elements.
bool ReadPathsArgument(napi_env env, napi_callback_info info, napi_value* paths, uint32_t* length) {
  napi::CallArgs<1> args(env, info);
  bool isArray = false;
  if (args.count != 1 || napi_is_array(env, args.argv[0], &isArray) != napi_ok || !isArray ||
      napi_get_array_length(env, args.argv[0], length) != napi_ok || *length < 1 || *length > kDlMaxClipboardFiles) {
    ThrowClipboardError(env, "Invalid clipboard files count");
    return false;
  }
  *paths = args.argv[0];
  return true;
}

// An element of the caller's array, or none when reading it threw (the exception is dropped).
napi_value Element(napi_env env, napi_value array, uint32_t index) {
  napi_value value = nullptr;
  if (napi_get_element(env, array, index, &value) != napi_ok) {
    ClearPendingException(env);
    return nullptr;
  }
  return value;
}

bool IsClipboardPath(const std::shared_ptr<NSString>& path) {
  const auto nul = std::make_shared<NSString>(std::string(1, '\0'));
  return path && path->isAbsolutePath() && path->length() <= kDlMaxPathUnits &&
         path->rangeOfString(nul).location == NSNotFound;
}

// The files on the general pasteboard as a JavaScript array of path strings; false with the
// clipboard error thrown when the pasteboard's contents are not a usable file list.
bool ReadCurrentFiles(napi_env env, napi_value* result) {
  auto pasteboard = NSPasteboard::generalPasteboard();
  auto names = pasteboard->propertyListForType(NSFilenamesPboardType);
  auto list = std::dynamic_pointer_cast<NSArray>(names);
  if (names && !list) {
    ThrowClipboardError(env, "Invalid clipboard filenames");
    return false;
  }
  if (!list || list->count() == 0) {
    std::shared_ptr<NSObject> keys[] = {NSString::stringWithUTF8String(NSPasteboardURLReadingFileURLsOnlyKey)};
    std::shared_ptr<NSObject> values[] = {NSNumber::numberWithBool(true)};
    auto options = NSDictionary::dictionaryWithObjects(values, keys, 1);
    auto urls = pasteboard->readObjectsForClasses({NSPasteboardReadingClass::NSURL}, options);
    std::vector<std::shared_ptr<NSObject>> paths;
    for (NSUInteger i = 0; urls && i < urls->count(); ++i) {
      auto url = std::dynamic_pointer_cast<NSURL>(urls->objectAtIndex(i));
      auto path = url && url->isFileURL() ? url->path() : nullptr;
      if (!path) {
        ThrowClipboardError(env, "Invalid clipboard file URL");
        return false;
      }
      paths.push_back(path);
    }
    list = NSArray::arrayWithObjects(std::move(paths));
  }
  if (list->count() > kDlMaxClipboardFiles) {
    ThrowClipboardError(env, "Too many clipboard files (maximum 256)");
    return false;
  }
  napi_value array = nullptr;
  napi_create_array_with_length(env, list->count(), &array);
  for (NSUInteger i = 0; i < list->count(); ++i) {
    auto path = std::dynamic_pointer_cast<NSString>(list->objectAtIndex(i));
    if (!IsClipboardPath(path)) {
      ThrowClipboardError(env, "Invalid clipboard file path");
      return false;
    }
    napi_value text = nullptr;
    napi_create_string_utf8(env, path->UTF8String(), NAPI_AUTO_LENGTH, &text);
    napi_set_element(env, array, uint32_t(i), text);
  }
  *result = array;
  return true;
}

// One element of writeClipboardFiles as a pasteboard item holding its file URL; none with the
// clipboard error thrown.
std::shared_ptr<NSPasteboardItem> FileItem(napi_env env, napi_value element) {
  size_t length = 0;
  if (!element || napi_get_value_string_utf8(env, element, nullptr, 0, &length) != napi_ok || length == 0 ||
      length > kDlMaxPathUtf8Bytes) {
    ClearPendingException(env);
    ThrowClipboardError(env, "Invalid clipboard file path");
    return nullptr;
  }
  char* bytes = static_cast<char*>(calloc(length + 1, 1));
  if (!bytes) {
    ThrowClipboardError(env, "Clipboard allocation failed");
    return nullptr;
  }
  size_t copied = 0;
  napi_get_value_string_utf8(env, element, bytes, length + 1, &copied);
  auto path = NSString::initWithBytes(bytes, copied, NSUTF8StringEncoding);
  const bool hasNul = memchr(bytes, '\0', copied) != nullptr;
  free(bytes);
  if (!path || hasNul || !IsClipboardPath(path) || !NSFileManager::defaultManager()->fileExistsAtPath(path)) {
    ThrowClipboardError(env, "Invalid or missing clipboard file path");
    return nullptr;
  }
  auto components = std::make_shared<NSURLComponents>();
  components->setScheme(NSString::stringWithUTF8String("file"));
  components->setHost(NSString::stringWithUTF8String(""));
  components->setPath(path);
  auto url = components->URL();
  auto item = std::make_shared<NSPasteboardItem>();
  if (!url || !item->setString(std::make_shared<NSString>(url->absoluteString()), NSPasteboardTypeFileURL)) {
    ThrowClipboardError(env, "Cannot encode clipboard file URL");
    return nullptr;
  }
  return item;
}

}  // namespace

napi_value PanevoClipboardChangeCount(napi_env env, napi_callback_info) {
  NSAutoreleasePool pool;
  return napi::Number(env, double(NSPasteboard::generalPasteboard()->changeCount()));
}

napi_value PanevoReadClipboardFiles(napi_env env, napi_callback_info) {
  NSAutoreleasePool pool;
  napi_value files = nullptr;
  return ReadCurrentFiles(env, &files) ? files : nullptr;
}

napi_value PanevoWriteClipboardFiles(napi_env env, napi_callback_info info) {
  NSAutoreleasePool pool;
  napi_value paths = nullptr;
  uint32_t length = 0;
  if (!ReadPathsArgument(env, info, &paths, &length)) return nullptr;
  std::vector<std::shared_ptr<NSObject>> items;
  for (uint32_t i = 0; i < length; ++i) {
    auto item = FileItem(env, Element(env, paths, i));
    if (!item) return nullptr;
    items.push_back(item);
  }
  // Every element passed: only now is the pasteboard touched.
  auto pasteboard = NSPasteboard::generalPasteboard();
  pasteboard->clearContents();
  if (!pasteboard->writeObjects(NSArray::arrayWithObjects(std::move(items))))
    return ThrowClipboardError(env, "File clipboard write failed");
  return napi::Boolean(env, true);
}

napi_value PanevoClearClipboardFiles(napi_env env, napi_callback_info info) {
  NSAutoreleasePool pool;
  if (!NSThread::isMainThread()) return ThrowClipboardError(env, "Clipboard cleanup requires main thread");
  napi_value paths = nullptr;
  uint32_t length = 0;
  if (!ReadPathsArgument(env, info, &paths, &length)) return nullptr;
  auto pasteboard = NSPasteboard::generalPasteboard();
  const NSInteger before = pasteboard->changeCount();
  napi_value current = nullptr;
  if (!ReadCurrentFiles(env, &current)) return nullptr;
  uint32_t currentLength = 0;
  napi_get_array_length(env, current, &currentLength);
  bool equal = currentLength == length;
  for (uint32_t i = 0; equal && i < length; ++i) {
    napi_value given = Element(env, paths, i);
    napi_value held = Element(env, current, i);
    if (!given || !held || napi_strict_equals(env, given, held, &equal) != napi_ok) equal = false;
  }
  if (!equal || pasteboard->changeCount() != before) return napi::Boolean(env, false);
  pasteboard->clearContents();
  return napi::Boolean(env, true);
}

}  // namespace panevo::hostcontrol
