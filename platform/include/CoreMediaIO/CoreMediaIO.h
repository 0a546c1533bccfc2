#pragma once
// CoreMediaIO: the hardware property interface (CMIOHardware.h) and the camera-extension classes
// (CMIOExtension.h).
#include "CoreMediaIO/CMIOExtension.h"
#include "CoreMediaIO/CMIOHardware.h"
