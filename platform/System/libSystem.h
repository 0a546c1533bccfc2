#pragma once
// The C library of the simulated Mac, where a deliverable handles one of its operations failing
// or looks something up in it: zero-filled allocation, thread creation and the dynamic loader's
// symbol lookup.
//
// Deliverables call the plain C functions (`calloc`, `pthread_create`, `dlsym`) with the system's
// headers. The build links every add-on and program with `--wrap` for each of them
// (cmake/Panevo.cmake), so that their calls reach `__wrap_calloc`, `__wrap_pthread_create` and
// `__wrap_dlsym`, defined by this library; each applies the simulated Mac and otherwise calls the
// C library's function:
//
//   calloc          fails on request ("calloc": answers none)
//   pthread_create  fails on request ("pthread_create": answers EAGAIN, no thread)
//   dlsym           finds the private functions defined in this library (the window server's, the
//                   Bluetooth preferences') only
//                   while the simulated Mac has them (privatesym below); any other name is looked
//                   up by the C library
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

}  // namespace panevo::sim::privatesym
