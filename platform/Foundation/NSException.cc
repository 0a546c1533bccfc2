/*
 * Exceptions carry a name and a reason. raise throws the object itself as
 * std::shared_ptr<NSException>, so handlers must catch that pointer type.
 */
#include "Foundation/NSException.h"

#include "Foundation/NSInternal.h"

#include <utility>

namespace {
__NSObjectCounter gExceptionCounter("NSException");
}  // namespace

const NSExceptionName NSFileHandleOperationException = "NSFileHandleOperationException";

NSException::NSException(std::string name, std::string reason)
    : NSObject(gExceptionCounter), _name(std::move(name)), _reason(std::move(reason)) {}

std::shared_ptr<NSException> NSException::exceptionWithName(NSExceptionName name, const std::string& reason) {
  // A null name becomes an empty string.
  return std::make_shared<NSException>(name ? name : "", reason);
}

void NSException::raise() { throw std::static_pointer_cast<NSException>(shared_from_this()); }
