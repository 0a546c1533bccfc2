#pragma once
// The C library of the simulated Mac, where a deliverable handles one of its operations failing
// or looks something up in it: zero-filled allocation, thread creation and the dynamic loader's
// opening of libraries and symbol lookup.
//
// Deliverables call the plain C functions (`calloc`, `pthread_create`, `dlsym`, `dlopen`,
// `dlclose`) with the system's headers. The build links every add-on and program with `--wrap`
// for each of them (cmake/Panevo.cmake), so that their calls reach the `__wrap_<name>` functions
// defined by this library; each applies the simulated Mac and otherwise calls the C library's
// function:
//
//   calloc          fails on request ("calloc": answers none)
//   pthread_create  fails on request ("pthread_create": answers EAGAIN, no thread)
//   dlsym           finds the private functions defined in this library (the window server's, the
//                   Bluetooth preferences') only
//                   while the simulated Mac has them (privatesym below); any other name is looked
//                   up by the C library
//   dlopen/dlclose  open and close the window server's SkyLight library by its path while the
//                   simulated Mac has it; any other path is the C library's
//
// Inside this library the plain names are not wrapped and reach the C library directly.
#include <string>
#include <utility>
#include <vector>

namespace panevo::sim::privatesym {

// The private functions the stand-in offers by name, all present by default.
std::vector<std::string> Names();
// Whether dlsym finds `name`; false makes it absent. Unknown names are ignored (answers false).
bool SetPresent(const std::string& name, bool present);
bool Present(const std::string& name);
// Number of dlsym lookups of each private name so far (present or not).
std::vector<std::pair<std::string, unsigned long>> Lookups();

// The window server's library, opened by path with dlopen: while present, dlopen answers a
// handle in which dlsym finds the private functions above (as present or absent as they are) and
// dlclose closes it; absent, dlopen answers none. Present by default.
constexpr const char* kSkyLightPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
struct SkyLightState {
  bool absent = false;
  unsigned long opens = 0;   // dlopen calls of its path (also while absent)
  unsigned long closes = 0;  // dlclose calls of its handle
  unsigned long openNow = 0; // handles opened and not closed yet
  int lastMode = 0;          // the mode of the latest dlopen
};
SkyLightState SkyLight();
void SetSkyLightPresent(bool present);

}  // namespace panevo::sim::privatesym
