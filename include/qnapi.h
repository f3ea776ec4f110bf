/* Export marker of every C API of the system. */
#ifndef QNAPI_H
#define QNAPI_H
#if defined(__GNUC__)
#define QN_EXPORT __attribute__((visibility("default")))
#else
#define QN_EXPORT
#endif
#ifdef __cplusplus
#define QN_API extern "C" QN_EXPORT
#define QN_BEGIN_DECLS extern "C" {
#define QN_END_DECLS }
#else
#define QN_API QN_EXPORT
#define QN_BEGIN_DECLS
#define QN_END_DECLS
#endif
#endif
