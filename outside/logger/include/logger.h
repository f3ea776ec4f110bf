/* The system logger.
 *
 * Every notable event is one call: level (0 fatal, 3 error, 4 warning,
 * 6 information), source line, source file ("src\\char"), module code and a
 * printf-style text, which the system keeps at a single blank.
 *
 * Set QN_LOG=1 (or a maximum level, QN_LOG=4) to have each event written as a
 * line to stderr. */
#ifndef LOGGER_H
#define LOGGER_H
#include <stdarg.h>
#include <stdint.h>
#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT void loggerMessage(int level, int line, const char* file, uint32_t module, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
QN_EXPORT void loggerMessagev(int level, int line, const char* file, uint32_t module, const char* format,
                              va_list args);
QN_END_DECLS

#endif
