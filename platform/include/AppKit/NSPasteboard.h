#pragma once
// The general pasteboard: its change count, items of typed strings, property lists by type and
// objects read back as URLs.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "Foundation/NSURL.h"

// Pasteboard types and option keys are constant texts in the stand-in (string objects on the
// platform); a dictionary of options has string keys with the same text.
typedef const char* NSPasteboardType;
// "public.file-url", "public.url", "public.utf8-plain-text" and the file-names type.
extern const NSPasteboardType NSPasteboardTypeFileURL;
extern const NSPasteboardType NSPasteboardTypeURL;
extern const NSPasteboardType NSPasteboardTypeString;
extern const NSPasteboardType NSFilenamesPboardType;
// Reading option: only URLs that are file URLs (a number holding a boolean).
extern const char* const NSPasteboardURLReadingFileURLsOnlyKey;

// One item: a string per type, in the order set.
class NSPasteboardItem : public NSObject {
 public:
  NSPasteboardItem();
  // False when the item refuses the string (a nil string or type, or on request,
  // "NSPasteboardItem.setString").
  bool setString(const std::shared_ptr<NSString>& string, NSPasteboardType type);
  std::shared_ptr<NSString> stringForType(NSPasteboardType type) const;

 private:
  friend class NSPasteboard;
  std::vector<std::pair<std::string, std::string>> _entries;  // type, text
};

// The class objects readObjectsForClasses: may be asked for.
enum class NSPasteboardReadingClass { NSURL, NSString };

class NSPasteboard : public NSObject {
 public:
  static std::shared_ptr<NSPasteboard> generalPasteboard();
  NSInteger changeCount() const;
  // The file-names type: the list the writing application put there (any property list, as it
  // put it), else the paths of the items' file URLs, else nil. Other types: nil.
  std::shared_ptr<NSObject> propertyListForType(NSPasteboardType type) const;
  // NSURL: one URL per item whose file-URL entry parses (whatever URL it holds), and per item
  // whose URL entry parses, the latter only when it is a file URL if the option asks for file URLs
  // only. NSString: each item's string entry. An array, possibly empty.
  std::shared_ptr<NSArray> readObjectsForClasses(const std::vector<NSPasteboardReadingClass>& classes,
                                                 const std::shared_ptr<NSDictionary>& options) const;
  // Empties the pasteboard and moves the change count on; answers the new count.
  NSInteger clearContents();
  // Adds the items (NSPasteboardItem objects); false, nothing added, when an element is not an
  // item or on request ("NSPasteboard.writeObjects": the pasteboard refuses).
  bool writeObjects(const std::shared_ptr<NSArray>& objects);
  NSPasteboard();
};
