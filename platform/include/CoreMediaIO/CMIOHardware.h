#pragma once
// CoreMediaIO's hardware property interface: the devices and streams of the camera extensions
// that run for this user, seen from any process of the simulated Mac.
//
// Objects are numbered: the system object is 1; devices and streams get numbers when this
// process first sees them and keep them for its life. A device (and its streams) disappears from
// the system object's list, and every call about it fails with kCMIOHardwareBadObjectError, once
// the extension process that published it has ended.
#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"
#include "CoreMedia/CoreMedia.h"

typedef uint32_t CMIOObjectID;
typedef CMIOObjectID CMIODeviceID;
typedef CMIOObjectID CMIOStreamID;
typedef uint32_t CMIOObjectPropertySelector;
typedef uint32_t CMIOObjectPropertyScope;
typedef uint32_t CMIOObjectPropertyElement;
struct CMIOObjectPropertyAddress {
  CMIOObjectPropertySelector mSelector;
  CMIOObjectPropertyScope mScope;
  CMIOObjectPropertyElement mElement;
};

enum : CMIOObjectID { kCMIOObjectUnknown = 0, kCMIOObjectSystemObject = 1 };
enum : CMIOObjectPropertyScope { kCMIOObjectPropertyScopeGlobal = 0x676C6F62 };  // 'glob'
enum : CMIOObjectPropertyElement { kCMIOObjectPropertyElementMain = 0, kCMIOObjectPropertyElementMaster = 0 };
enum : CMIOObjectPropertySelector {
  kCMIOHardwarePropertyAllowScreenCaptureDevices = 0x79657320,  // 'yes ': UInt32, system object
  kCMIOHardwarePropertyDevices = 0x64657623,                    // 'dev#': CMIOObjectID[], system object
  kCMIODevicePropertyStreams = 0x73746D23,                      // 'stm#': CMIOStreamID[], device
  kCMIOObjectPropertyName = 0x6C6E616D,                         // 'lnam': CFStringRef (caller releases)
  kCMIODevicePropertyDeviceUID = 0x75696420,                    // 'uid ': CFStringRef (caller releases)
  kCMIODevicePropertyModelUID = 0x6D756964,                     // 'muid': CFStringRef (caller releases)
  kCMIODevicePropertyTransportType = 0x7472616E,                // 'tran': UInt32
  kCMIOStreamPropertyDirection = 0x73646972,                    // 'sdir': UInt32, 0 source (output), 1 sink (input)
};

enum : OSStatus {
  kCMIOHardwareNoError = 0,
  kCMIOHardwareNotRunningError = 0x73746F70,        // 'stop'
  kCMIOHardwareUnspecifiedError = 0x77686174,       // 'what'
  kCMIOHardwareUnknownPropertyError = 0x77686F3F,   // 'who?'
  kCMIOHardwareBadPropertySizeError = 0x2173697A,   // '!siz'
  kCMIOHardwareIllegalOperationError = 0x6E6F7065,  // 'nope'
  kCMIOHardwareBadObjectError = 0x216F626A,         // '!obj'
  kCMIOHardwareBadDeviceError = 0x21646576,         // '!dev'
  kCMIOHardwareBadStreamError = 0x21737472,         // '!str'
};

Boolean CMIOObjectHasProperty(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address);
OSStatus CMIOObjectGetPropertyDataSize(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address,
                                       UInt32 qualifierDataSize, const void* qualifierData, UInt32* dataSize);
// Reads at most `dataSize` bytes; an array property fills as many whole elements as fit and sets
// *dataUsed; a scalar or string property needs its whole size (kCMIOHardwareBadPropertySizeError).
OSStatus CMIOObjectGetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address,
                                   UInt32 qualifierDataSize, const void* qualifierData, UInt32 dataSize,
                                   UInt32* dataUsed, void* data);
// Only the system object's 'yes ' (a UInt32) can be set.
OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address,
                                   UInt32 qualifierDataSize, const void* qualifierData, UInt32 dataSize,
                                   const void* data);

// The queue through which this process exchanges sample buffers with a stream. For a sink stream
// the caller enqueues CMSampleBufferRefs (the queue owns each one enqueued) and the extension takes
// them; its capacity is the sink buffer queue size the stream announces. For a source stream the
// platform enqueues the frames the extension sends (the caller dequeues and releases them); a
// frame that finds the queue full is dropped. `queueAlteredProc` (may be none) is called on a
// platform thread whenever the platform changed the queue. The caller releases the queue with
// CFRelease, which also ends its stream connection.
typedef void (*CMIODeviceStreamQueueAlteredProc)(CMIOStreamID streamID, void* token, void* refCon);
OSStatus CMIOStreamCopyBufferQueue(CMIOStreamID streamID, CMIODeviceStreamQueueAlteredProc queueAlteredProc,
                                   void* queueAlteredRefCon, CMSimpleQueueRef* queue);
// Starts / stops the stream for this process (through the queue last obtained for it, or a
// connection of its own when there is none). A process has one queue per stream: starting and
// stopping act on the latest one.
OSStatus CMIODeviceStartStream(CMIODeviceID deviceID, CMIOStreamID streamID);
OSStatus CMIODeviceStopStream(CMIODeviceID deviceID, CMIOStreamID streamID);
