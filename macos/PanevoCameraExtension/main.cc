// PanevoCameraExtension: the camera system extension's process. It builds the provider with its
// one camera, starts the camera service and runs the main run loop until the system stops it
// (SIGTERM).
#include <memory>

#include "CameraProvider.h"
#include "CoreFoundation/CFRunLoop.h"

std::shared_ptr<CameraProviderSource> providerSource;

int main() {
  providerSource = std::make_shared<CameraProviderSource>(nullptr);
  CMIOExtensionProvider::startServiceWithProvider(providerSource->provider);
  CFRunLoopRun();
  return 0;
}
