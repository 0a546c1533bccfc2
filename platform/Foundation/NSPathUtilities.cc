/*
 * Returns the folder PrivateFolder gives for TemporaryItems with a trailing slash, or /tmp/ when
 * that folder is empty.
 */
#include "Foundation/NSPathUtilities.h"

#include "sim/peer_socket.h"

std::shared_ptr<NSString> NSTemporaryDirectory() {
  std::string folder = panevo::sim::peer::PrivateFolder("TemporaryItems");
  return std::make_shared<NSString>(folder.empty() ? std::string("/tmp/") : folder + "/");
}
