#pragma once
// The CoreMediaIO stand-in's own view: sample buffers on the wire, the extension side's service
// and the client side's stream links, with what the control surface inspects.
#include <cstdint>
#include <optional>
#include <string>

#include "CoreMedia/CoreMedia.h"
#include "CoreMediaIO/CameraWire.h"

namespace panevo::cmio {

// Describes a sample buffer for the wire and takes one use of its surface for the receiver.
// False (nothing taken) for a sample buffer without a pixel buffer of ours.
bool ExportSample(CMSampleBufferRef sample, uint64_t sequence, uint64_t hostTimeNs, uint32_t discontinuity,
                  wire::WireSample* out, int* surfaceFd);
// Gives back the use ExportSample took, for a message that could not be sent.
void UnexportSample(CMSampleBufferRef sample);
// The sample buffer of a received kBuffer or kFrame message (its descriptor is taken over);
// none for a malformed message, whose surface use is given back.
CMSampleBufferRef ImportSample(wire::Message* message, wire::WireSample* described);

// Statistics of this process's stream links (the client side), for the control surface.
struct LinkStats {
  uint64_t framesReceived = 0;    // frames that reached a source queue
  uint64_t framesDropped = 0;     // frames that found the source queue full
  uint64_t buffersSent = 0;       // sink buffers handed to the extension
  uint64_t scheduledOutputs = 0;  // scheduled-output reports received
  uint64_t lastScheduledSequence = 0;
  int liveLinks = 0;
};
LinkStats ClientLinkStats();

// The extension side's counts, for its own process.
struct ServiceStats {
  int connections = 0;
  uint64_t refusedPeers = 0;
  uint64_t framesSent = 0;
  uint64_t framesDroppedForReaders = 0;
};
ServiceStats ExtensionServiceStats();

}  // namespace panevo::cmio

namespace panevo::cmio {
// Asks the extension that publishes object `uid` ("" for a provider: the first extension that
// answers) for properties: `kind` "provider", "device" or "stream", `names` comma-separated.
// Answers the "<name>=<value>\n" text; none when no extension answers for that object.
std::optional<std::string> QueryProperties(const std::string& kind, const std::string& uid, const std::string& names);
// Sets properties ("<name>=<value>" lines) of an object; false when refused or unanswered.
bool ChangeProperties(const std::string& kind, const std::string& uid, const std::string& values);
// The uid of a device or stream object of this process's numbering ("" when unknown).
std::string ObjectUID(uint32_t objectID);
}  // namespace panevo::cmio
