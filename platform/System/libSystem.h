#pragma once
// The C library of the simulated Mac, where a Part handles one of its operations failing or
// looks something up in it: zero-filled allocation, thread creation and the dynamic loader's
// symbol lookup. Each is declared in namespace panevo so that code of the deliverables (which
// lives in namespaces below panevo) reaches these with the plain C names (`calloc`, `dlsym`,
// `pthread_create`); code elsewhere keeps the C library's own.
//
// Failures on request: "calloc" (answers none), "pthread_create" (answers EAGAIN, no thread).
// dlsym finds the window server's private functions (the stand-in defines them in this library)
// only while the simulated Mac has them (see SetPrivateSymbolPresent); any other name is looked
// up by the C library.
#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <string>
#include <vector>

namespace panevo {

void* calloc(size_t count, size_t size);
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
void* dlsym(void* handle, const char* symbol);

}  // namespace panevo

namespace panevo::sim::privatesym {

// The private functions the stand-in offers by name, all present by default.
std::vector<std::string> Names();
// Whether dlsym finds `name`; false makes it absent. Unknown names are ignored (answers false).
bool SetPresent(const std::string& name, bool present);
bool Present(const std::string& name);
// Number of dlsym lookups of each private name so far (present or not).
std::vector<std::pair<std::string, unsigned long>> Lookups();

}  // namespace panevo::sim::privatesym
