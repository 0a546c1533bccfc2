#pragma once
// Exceptions. `raise` throws the exception object itself (a std::shared_ptr<NSException>), the
// way @throw does; code that expects one catches that type (@catch (NSException* e)). An
// exception nobody catches ends the process through std::terminate, that is with SIGABRT, as an
// uncaught exception does on the platform.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"

typedef const char* NSExceptionName;

// Raised by NSFileHandle when a read or a write fails.
extern const NSExceptionName NSFileHandleOperationException;

class NSException : public NSObject {
 public:
  static std::shared_ptr<NSException> exceptionWithName(NSExceptionName name, const std::string& reason);
  const char* name() const { return _name.c_str(); }
  const char* reason() const { return _reason.c_str(); }
  [[noreturn]] void raise();

  NSException(std::string name, std::string reason);

 private:
  const std::string _name;
  const std::string _reason;
};
