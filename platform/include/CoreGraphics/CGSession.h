#pragma once
// The console session's properties, as the window server reports them.
#include "CoreFoundation/CFDictionary.h"

// Keys of the session dictionary (the lock flag and the session id are read by their plain
// names, "CGSSessionScreenIsLocked" and "CGSSessionUniqueSessionUUID").
#define kCGSessionUserNameKey CFSTR("kCGSSessionUserNameKey")
#define kCGSessionOnConsoleKey CFSTR("kCGSSessionOnConsoleKey")
#define kCGSessionLoginDoneKey CFSTR("kCGSessionLoginDoneKey")

// A new dictionary of the session on the console (string keys; string and boolean values), or
// none when nobody is on the console. Fails on request ("CGSessionCopyCurrentDictionary").
CFDictionaryRef CGSessionCopyCurrentDictionary();
