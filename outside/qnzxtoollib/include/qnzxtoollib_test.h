/* Test controls of the tool library (not part of its surface for the libraries). */
#ifndef QNZXTOOLLIB_TEST_H
#define QNZXTOOLLIB_TEST_H
#include "qnzxtoollib.h"

QN_BEGIN_DECLS
/* What zxtlGetVelm2Type and zxtlGetHardwareStatus answer from now on. */
QN_EXPORT void zxtlTestSetVelm2Type(int model);
QN_EXPORT void zxtlTestSetHardwareStatus(uint32_t status);
QN_END_DECLS
#endif
