/* The platform's dynamic loader, as the libraries call it: a module is a
 * handle from LoadLibraryA, released with FreeLibrary (non-zero on success,
 * 1 here), symbols come from GetProcAddress. On this platform these are
 * dlopen (RTLD_NOW | RTLD_LOCAL), dlclose and dlsym; a module's path keeps '/'
 * separators. */
#ifndef WINBASE_H
#define WINBASE_H
#include "qnapi.h"

typedef void* HMODULE;

QN_BEGIN_DECLS
/* Null when the module cannot be loaded (the loader's reason is logged by the caller). */
QN_EXPORT HMODULE LoadLibraryA(const char* path);
/* 1 when the module was released, 0 otherwise. */
QN_EXPORT int FreeLibrary(HMODULE module);
QN_EXPORT void* GetProcAddress(HMODULE module, const char* name);
/* A module already loaded in the process, found by file name; null for a null
 * name gives the running program. Null when not loaded. */
QN_EXPORT HMODULE GetModuleHandleA(const char* name);
/* The loader's text for the last failure of this thread (never null). */
QN_EXPORT const char* winbaseLastError(void);
QN_END_DECLS
#endif
