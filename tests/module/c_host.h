/* A host written in C that drives the module through the C vtables of
   vellumark_com.h, for the tests to compare with the C++ view. */
#ifndef VELLUMARK_TESTS_MODULE_C_HOST_H
#define VELLUMARK_TESTS_MODULE_C_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the module at `module_path`, creates a control from its class
   factory, calls NewImage 40, 30 and GetWidth through IDispatch, advises an
   event sink, clicks at (3, 4) through IWindow and lets everything go.
   Writes what it saw into `log` ("width 40; -605 1 0 3 4; ..."); answers 0,
   or the number of the step that failed. */
int RunCHost(const char* module_path, char* log, size_t size);

#ifdef __cplusplus
}
#endif

#endif
