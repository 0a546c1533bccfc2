#pragma once
// The declarative user-interface toolkit: an app describes its window's content as a tree of
// views (stacks, texts, system symbols, buttons) with modifiers; the toolkit lays it out with
// real font metrics, shows it in a window, and describes it again whenever an observed object
// changes. The simulated Mac records each window's laid-out tree, so that it can be read,
// pressed (a button by its text, or Return for the default action) and drawn from outside.
//
// Views are values: every modifier answers a new view.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SwiftUI {

// Fonts: a text style of the system font (sizes as on the platform) or a system font of a size.
struct Font {
  std::string style;  // "system" for a fixed size, else the text style's name
  double size = 13;
  bool bold = false;

  static Font system(double size);
  static Font largeTitle();
  static Font title();
  static Font title2();
  static Font title3();
  static Font headline();
  static Font body();
  static Font callout();
  static Font subheadline();
  static Font footnote();
  static Font caption();
  Font weightBold() const;
};

enum class ForegroundStyle { primary, secondary, tint };
enum class TextAlignment { leading, center, trailing };
enum class KeyboardShortcut { none, defaultAction, cancelAction };
enum class WindowResizability { automatic, contentSize, contentMinSize };

struct ViewNode;  // the toolkit's own

class View {
 public:
  View font(const Font& font) const;
  View bold() const;
  View foregroundStyle(ForegroundStyle style) const;
  View multilineTextAlignment(TextAlignment alignment) const;
  View fixedSize(bool horizontal, bool vertical) const;
  View padding(double length) const;
  // A frame of that size; the view is centred in it.
  View frame(double width, double height) const;
  View keyboardShortcut(KeyboardShortcut shortcut) const;
  // Runs when the view is shown (on the main thread, after it is laid out and in its window).
  View onAppear(std::function<void()> action) const;

  explicit View(std::shared_ptr<const ViewNode> node) : _node(std::move(node)) {}
  const std::shared_ptr<const ViewNode>& node() const { return _node; }

 private:
  std::shared_ptr<const ViewNode> _node;
};

View Text(const std::string& text);
// Image(systemName:): one of the system's symbols, sized by its font.
View Image(const std::string& systemName);
View Button(const std::string& label, std::function<void()> action);
// Stacks centre their items across their axis.
View VStack(double spacing, std::vector<View> content);
View HStack(double spacing, std::vector<View> content);
View EmptyView();

// An object whose changes the views observe: every change of a published field makes the
// toolkit describe and lay out its windows again, on the main thread.
class ObservableObject {
 public:
  virtual ~ObservableObject() = default;
  // Called before a published field changes (by Published itself).
  void objectWillChange();
};

template <class T>
class Published {
 public:
  Published(ObservableObject* owner, T initial) : _owner(owner), _value(std::move(initial)) {}
  const T& get() const { return _value; }
  operator const T&() const { return _value; }
  Published& operator=(T value) {
    if (_owner) _owner->objectWillChange();
    _value = std::move(value);
    return *this;
  }

 private:
  ObservableObject* _owner;
  T _value;
};

// One window group: its window shows `content`, described again after every change.
class WindowGroup {
 public:
  explicit WindowGroup(std::function<View()> content) : _content(std::move(content)) {}
  WindowGroup windowResizability(WindowResizability resizability) const {
    WindowGroup copy = *this;
    copy._resizability = resizability;
    return copy;
  }
  const std::function<View()>& content() const { return _content; }
  WindowResizability resizability() const { return _resizability; }

 private:
  std::function<View()> _content;
  WindowResizability _resizability = WindowResizability::automatic;
};

// The application entry: starts the application with one window group, titled `title`, and runs
// its main loop until the application terminates.
int AppMain(const std::string& title, const WindowGroup& scene);

}  // namespace SwiftUI
