// How the utility library hands logger messages to the host.
//
// AMAInitialize(factory) asks the host's component factory to create
// CompID_AMALogService as IID_IAMALogService and keeps that one reference until
// the matching AMATerminate. A factory that refuses fails AMAInitialize with the
// factory's code (so the plug-in's start-up fails and its logger stays unnamed).
// Every AMALogger::Write in any library of the process then ends in one
// LogMessage call; messages written while no service is held are dropped.
#pragma once
#include "AMAUIDs.h"
#include "acfunknown.h"

struct IAMALogService : public IACFUnknown {
    // loggerName: the name given to AMALogger::SetName ("" while unnamed).
    // Both texts are UTF-8, zero-terminated, valid only during the call.
    ACFMETHOD(LogMessage)(const char* loggerName, acfUInt32 level, const char* message) = 0;

protected:
    ~IAMALogService() = default;
};
