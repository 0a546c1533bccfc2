#pragma once
// File handles over descriptors; the standard streams' handles are shared and never close their
// descriptor.
#include <memory>

#include "Foundation/Foundation.h"
#include "Foundation/NSException.h"

class NSFileHandle : public NSObject {
 public:
  static std::shared_ptr<NSFileHandle> fileHandleWithStandardInput();
  static std::shared_ptr<NSFileHandle> fileHandleWithStandardOutput();
  static std::shared_ptr<NSFileHandle> fileHandleWithStandardError();

  // Writes every byte, unbuffered. A failed write (a closed descriptor, a pipe nobody reads any
  // more once SIGPIPE is ignored, a full device) raises NSFileHandleOperationException.
  void writeData(const std::shared_ptr<NSData>& data);
  // Blocks until `length` bytes or the end of input; answers fewer (empty at the end) then. A
  // failed read (a closed descriptor) raises NSFileHandleOperationException.
  std::shared_ptr<NSData> readDataOfLength(size_t length);

  int fileDescriptor() const { return _fd; }
  explicit NSFileHandle(int fd);

  // A handle for a descriptor the caller opened; with `closeOnDealloc` the handle owns it and
  // closes it when released (unless closed before).
  static std::shared_ptr<NSFileHandle> initWithFileDescriptor(int fd, bool closeOnDealloc);
  // Moves to the end of the file and answers that offset; a descriptor that cannot seek raises
  // NSFileHandleOperationException.
  unsigned long long seekToEndOfFile();
  // Closes the descriptor; false (with *error set when given) when the close failed or the
  // handle was closed already.
  bool closeAndReturnError(std::shared_ptr<NSError>* error);
  ~NSFileHandle() override;

 private:
  int _fd;
  bool _ownsDescriptor = false;
  bool _closed = false;
};
