#pragma once
// The main bundle of a program. A program's bundle is the folder of its executable; its
// resources are in "<executable>.resources/" beside it, and its English string table is
// "<resources>/en.lproj/Localizable.strings" in the platform's strings format
// ("key" = "text"; with C-style comments and the escapes \" \\ \n \t \uXXXX).
#include <memory>
#include <string>

#include "Foundation/Foundation.h"

class NSBundle : public NSObject {
 public:
  static std::shared_ptr<NSBundle> mainBundle();
  const std::string& bundlePath() const { return _bundlePath; }
  const std::string& resourcePath() const { return _resourcePath; }
  // The text of `key` in the table ("Localizable" when none); when the table has no such key,
  // `value` when it is given and not empty, else the key itself.
  std::shared_ptr<NSString> localizedStringForKey(const std::shared_ptr<NSString>& key,
                                                  const std::shared_ptr<NSString>& value,
                                                  const std::shared_ptr<NSString>& table) const;

  NSBundle(std::string bundlePath, std::string resourcePath);

 private:
  std::string _bundlePath;
  std::string _resourcePath;
};
