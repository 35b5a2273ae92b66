#ifndef AAF_COM_PLATFORM_H
#define AAF_COM_PLATFORM_H
#include "AAFCOMPlatformTypes.h"
#endif
