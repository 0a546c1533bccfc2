#pragma once
// The general pasteboard of the simulated Mac (of this process): its change count, its items
// (each a set of type → string entries, in order) and the file-names property list.
//
// The file-names list is what `propertyListForType:` answers for the file-names type. Another
// application may have put any property list there (or none); when nobody put one, the system
// derives it from the items' file URLs, as the platform does for files copied as URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace panevo::sim::pasteboard {

// A property list value, as far as a file-names list can be malformed.
struct Plist {
  enum class Kind { Array, String, Number, Boolean, Dictionary } kind = Kind::Array;
  std::string text;              // String
  double number = 0;             // Number
  bool boolean = false;          // Boolean
  std::vector<Plist> elements;   // Array
  std::vector<std::pair<std::string, Plist>> entries;  // Dictionary
};

struct Item {
  std::vector<std::pair<std::string, std::string>> entries;  // type, string
};

struct State {
  long changeCount = 0;
  std::vector<Item> items;
  // Set by the application that wrote the pasteboard; none: derived from the items.
  bool filenamesGiven = false;
  std::optional<Plist> filenames;  // with filenamesGiven: the list it put there, or none at all
  long clears = 0;                 // clearContents calls of this process
  long writes = 0;                 // accepted writeObjects calls of this process
  long refusedWrites = 0;
};

State Current();
// clearContents: empties the pasteboard and moves the change count on; answers the new count.
long Clear();
// writeObjects: appends items (false, nothing written, when the write is refused on request).
bool Write(const std::vector<Item>& items, bool refused);
// Another application copied: the pasteboard holds exactly this, and the change count moves on.
long SetFromOtherApplication(std::vector<Item> items, bool filenamesGiven, std::optional<Plist> filenames);

}  // namespace panevo::sim::pasteboard
