#pragma once
// The laid-out content of the windows of the declarative toolkit, as the simulated Mac records
// it: one file per process ("<runtime folder>/view-trees/<pid>", mode 0600, replaced whole on
// every layout) with the window and every item of its tree, so that tests and the demo read it,
// press its buttons and draw it from outside. Coordinates are points in the window's content,
// origin at its top-left corner.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::views {

struct Item {
  int id = 0;
  int parent = -1;     // -1 for the root
  std::string kind;    // "vstack", "hstack", "padding", "frame", "text", "image", "button", "empty"
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;    // a text's or button's text, an image's symbol name
  std::string fontStyle;  // "system" or a text style ("title2", "body", "callout" ...)
  double fontSize = 0;
  bool bold = false;
  std::string color;      // "primary", "secondary", "tint"
  std::string alignment;  // multiline alignment: "leading", "center", "trailing"
  bool button = false;
  bool defaultAction = false;
  long lines = 0;         // lines a text wraps over
  double spacing = 0;     // a stack's spacing, a padding's length
};

struct Window {
  pid_t pid = 0;
  bool running = false;
  long number = 0;
  std::string title;
  double width = 0, height = 0;  // content size
  bool resizable = true;
  long generation = 0;           // layouts so far
  long inputSeq = 0;             // the last input handled and what it did
  std::string inputOutcome;
  std::vector<Item> items;       // parents before their children, siblings in order
};

// This process's window: written through.
void Write(const Window& window);
std::optional<Window> Read(pid_t pid);
std::vector<Window> All();

// The notification by which the user's input reaches a window (object: the pid; userInfo: "seq",
// and "button" with a button's text or "key" with "return").
constexpr const char* kInputNotification = "com.panevo.sim.windowInput";

}  // namespace panevo::sim::views
