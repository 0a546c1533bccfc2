#pragma once
// The objects behind CFArrayRef and CFUUIDRef.
#include <string>
#include <vector>

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFInternal.h"
#include "CoreFoundation/CFUUID.h"

struct __CFArray : __CFObject {
  // Retains every value; releases them when the array goes.
  explicit __CFArray(std::vector<CFTypeRef> values);
  ~__CFArray() override;
  std::vector<CFTypeRef> _values;
};

struct __CFUUID : __CFObject {
  explicit __CFUUID(std::string text);  // the string form, upper case
  bool Equals(const __CFObject* other) const override;
  std::string _text;
};
