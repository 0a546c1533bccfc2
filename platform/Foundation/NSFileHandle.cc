/*
 * Wraps a POSIX descriptor with Foundation's file-handle operations. A failed seek, write or read
 * throws an NSException named NSFileHandleOperationException, whose reason joins the operation
 * with strerror text. closeAndReturnError reports through an NSError instead. The destructor
 * closes the descriptor only when ownership was requested and the handle was not already closed.
 */
#include "Foundation/NSFileHandle.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gFileHandleCounter("NSFileHandle");

[[noreturn]] void RaiseOperationFailed(const char* operation, int error) {
  NSException::exceptionWithName(NSFileHandleOperationException, std::string(operation) + ": " + strerror(error))->raise();
}
}  // namespace

NSFileHandle::NSFileHandle(int fd) : NSObject(gFileHandleCounter), _fd(fd) {}

NSFileHandle::~NSFileHandle() {
  if (_ownsDescriptor && !_closed) close(_fd);
}

std::shared_ptr<NSFileHandle> NSFileHandle::initWithFileDescriptor(int fd, bool closeOnDealloc) {
  auto handle = std::make_shared<NSFileHandle>(fd);
  handle->_ownsDescriptor = closeOnDealloc;
  return handle;
}

unsigned long long NSFileHandle::seekToEndOfFile() {
  // A closed handle skips lseek and reports EBADF.
  off_t end = _closed ? -1 : lseek(_fd, 0, SEEK_END);
  if (end < 0) RaiseOperationFailed("seekToEndOfFile", _closed ? EBADF : errno);
  return (unsigned long long)end;
}

bool NSFileHandle::closeAndReturnError(std::shared_ptr<NSError>* error) {
  int code = 0;
  if (_closed) code = EBADF;
  else if (close(_fd) != 0) code = errno;
  // Marked closed even when close fails, so the destructor never closes the descriptor a second
  // time.
  _closed = true;
  if (code == 0) return true;
  if (error) *error = std::make_shared<NSError>("NSPOSIXErrorDomain", code, strerror(code));
  return false;
}

std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleWithStandardInput() {
  // One shared handle per standard stream, made on first use.
  static auto handle = std::make_shared<NSFileHandle>(STDIN_FILENO);
  return handle;
}
std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleWithStandardOutput() {
  static auto handle = std::make_shared<NSFileHandle>(STDOUT_FILENO);
  return handle;
}
std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleWithStandardError() {
  static auto handle = std::make_shared<NSFileHandle>(STDERR_FILENO);
  return handle;
}

void NSFileHandle::writeData(const std::shared_ptr<NSData>& data) {
  if (!data) return;
  if (_closed) RaiseOperationFailed("writeData:", EBADF);
  auto* p = static_cast<const uint8_t*>(data->bytes());
  size_t left = data->length();
  // Loops until every byte is written: partial writes advance p, EINTR retries, and a write of
  // zero bytes is raised as EIO, since it would otherwise loop forever.
  while (left > 0) {
    ssize_t n = write(_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOperationFailed("writeData:", errno);
    if (n == 0) RaiseOperationFailed("writeData:", EIO);
    p += n;
    left -= size_t(n);
  }
}

std::shared_ptr<NSData> NSFileHandle::readDataOfLength(size_t length) {
  // Returns fewer than length bytes only at end of input; a length of 0 returns empty data without
  // reading.
  std::vector<uint8_t> bytes(length);
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(_fd, bytes.data() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOperationFailed("readDataOfLength:", errno);
    if (n == 0) break;  // end of input
    got += size_t(n);
  }
  bytes.resize(got);
  return std::make_shared<NSData>(std::move(bytes));
}
