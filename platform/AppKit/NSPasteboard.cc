// The general pasteboard over the simulated Mac's pasteboard (sim/pasteboard.h).
#include "AppKit/NSPasteboard.h"

#include "Foundation/NSInternal.h"
#include "sim/pasteboard.h"
#include "sim/sim.h"

namespace pb = panevo::sim::pasteboard;

#include <cstring>

const NSPasteboardType NSPasteboardTypeFileURL = "public.file-url";
const NSPasteboardType NSPasteboardTypeURL = "public.url";
const NSPasteboardType NSPasteboardTypeString = "public.utf8-plain-text";
const NSPasteboardType NSFilenamesPboardType = "NSFilenamesPboardType";
const char* const NSPasteboardURLReadingFileURLsOnlyKey = "NSPasteboardURLReadingFileURLsOnlyKey";

namespace {
__NSObjectCounter gItemCounter("NSPasteboardItem");
__NSObjectCounter gPasteboardCounter("NSPasteboard");

// Returns the text of the first entry of that type in the item, or null. The pointer points into
// item and is valid only while item lives.
const std::string* Entry(const pb::Item& item, const std::string& type) {
  for (const auto& [t, text] : item.entries)
    if (t == type) return &text;
  return nullptr;
}

// Turns a simulated plist value into Foundation objects, recursing into dictionaries and arrays.
// Dictionary keys become strings in entry order. Arrays fall out of the switch to the element loop
// below.
std::shared_ptr<NSObject> PlistObject(const pb::Plist& value) {
  switch (value.kind) {
    case pb::Plist::Kind::String:
      return std::make_shared<NSString>(value.text);
    case pb::Plist::Kind::Number:
      return NSNumber::numberWithDouble(value.number);
    case pb::Plist::Kind::Boolean:
      return NSNumber::numberWithBool(value.boolean);
    case pb::Plist::Kind::Dictionary: {
      std::vector<std::shared_ptr<NSObject>> keys, objects;
      for (const auto& [key, v] : value.entries) {
        keys.push_back(std::make_shared<NSString>(key));
        objects.push_back(PlistObject(v));
      }
      return NSDictionary::dictionaryWithObjects(objects.data(), keys.data(), objects.size());
    }
    case pb::Plist::Kind::Array:
      break;
  }
  std::vector<std::shared_ptr<NSObject>> elements;
  for (const pb::Plist& e : value.elements) elements.push_back(PlistObject(e));
  return NSArray::arrayWithObjects(std::move(elements));
}

// True only when options holds a number under the file-URLs-only key and its bool value is true. A
// missing dictionary, a missing key or a value that is not a number all mean false.
bool FileURLsOnly(const std::shared_ptr<NSDictionary>& options) {
  if (!options) return false;
  auto number = std::dynamic_pointer_cast<NSNumber>(
      options->objectForKey(NSString::stringWithUTF8String(NSPasteboardURLReadingFileURLsOnlyKey)));
  return number && number->boolValue();
}
}  // namespace

NSPasteboardItem::NSPasteboardItem() : NSObject(gItemCounter) {}

// Overwrites the text of an entry of the same type, so each type appears once; a new type is
// appended after the existing ones. A null string, a null type or a simulated failure returns
// false and changes nothing.
bool NSPasteboardItem::setString(const std::shared_ptr<NSString>& string, NSPasteboardType type) {
  if (!string || !type || panevo::sim::ShouldFail("NSPasteboardItem.setString")) return false;
  for (auto& [t, text] : _entries) {
    if (t == type) {
      text = string->UTF8String();
      return true;
    }
  }
  _entries.emplace_back(type, string->UTF8String());
  return true;
}

std::shared_ptr<NSString> NSPasteboardItem::stringForType(NSPasteboardType type) const {
  if (!type) return nullptr;
  for (const auto& [t, text] : _entries)
    if (t == type) return std::make_shared<NSString>(text);
  return nullptr;
}

NSPasteboard::NSPasteboard() : NSObject(gPasteboardCounter) {}

// One object per call: the pasteboard's state lives in the simulated Mac, so nothing stays alive
// after the caller lets it go.
std::shared_ptr<NSPasteboard> NSPasteboard::generalPasteboard() { return std::make_shared<NSPasteboard>(); }

// Read fresh from the simulated pasteboard on every call; nothing is cached in this object.
NSInteger NSPasteboard::changeCount() const { return pb::Current().changeCount; }

std::shared_ptr<NSObject> NSPasteboard::propertyListForType(NSPasteboardType type) const {
  // Only the filenames type is served. If the simulated pasteboard gives a filenames list, that
  // list wins, and it is null when given without a value. Otherwise the paths of the items' file
  // URLs are gathered, and finding none gives null rather than an empty array.
  if (!type || strcmp(type, NSFilenamesPboardType) != 0) return nullptr;
  pb::State state = pb::Current();
  if (state.filenamesGiven) return state.filenames ? PlistObject(*state.filenames) : nullptr;
  std::vector<std::shared_ptr<NSObject>> paths;
  for (const pb::Item& item : state.items) {
    const std::string* text = Entry(item, NSPasteboardTypeFileURL);
    auto url = text ? NSURL::URLWithString(*text) : nullptr;
    auto path = url && url->isFileURL() ? url->path() : nullptr;
    if (path) paths.push_back(path);
  }
  if (paths.empty()) return nullptr;
  return NSArray::arrayWithObjects(std::move(paths));
}

std::shared_ptr<NSArray> NSPasteboard::readObjectsForClasses(const std::vector<NSPasteboardReadingClass>& classes,
                                                             const std::shared_ptr<NSDictionary>& options) const {
  pb::State state = pb::Current();
  bool fileOnly = FileURLsOnly(options);
  std::vector<std::shared_ptr<NSObject>> objects;
  // For each item the classes are tried in the caller's order, and the first that yields an object
  // is taken, so each item adds at most one object. A file-URL entry is taken as is, without the
  // file-only check. A plain URL entry counts only if it parses and, when file URLs only are asked
  // for, is a file URL.
  for (const pb::Item& item : state.items) {
    for (NSPasteboardReadingClass cls : classes) {
      std::shared_ptr<NSObject> found;
      if (cls == NSPasteboardReadingClass::NSURL) {
        if (const std::string* text = Entry(item, NSPasteboardTypeFileURL)) {
          found = NSURL::URLWithString(*text);
        } else if (const std::string* text = Entry(item, NSPasteboardTypeURL)) {
          auto url = NSURL::URLWithString(*text);
          if (url && (!fileOnly || url->isFileURL())) found = url;
        }
      } else if (const std::string* text = Entry(item, NSPasteboardTypeString)) {
        found = std::make_shared<NSString>(*text);
      }
      if (found) {
        objects.push_back(found);
        break;
      }
    }
  }
  return NSArray::arrayWithObjects(std::move(objects));
}

NSInteger NSPasteboard::clearContents() { return pb::Clear(); }

bool NSPasteboard::writeObjects(const std::shared_ptr<NSArray>& objects) {
  if (!objects) return false;
  std::vector<pb::Item> items;
  // Any element that is not a pasteboard item fails the whole write before anything reaches the
  // pasteboard.
  for (NSUInteger i = 0; i < objects->count(); ++i) {
    auto item = std::dynamic_pointer_cast<NSPasteboardItem>(objects->objectAtIndex(i));
    if (!item) return false;
    items.push_back(pb::Item{item->_entries});
  }
  return pb::Write(items, panevo::sim::ShouldFail("NSPasteboard.writeObjects"));
}
