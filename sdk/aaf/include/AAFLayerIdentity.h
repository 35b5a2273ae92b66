// Fixed identity of the AAF layer (not part of the AAF API): the values the layer
// otherwise takes from the clock, the random generator and the build platform, fixed
// so that the same graph gives the same file bytes on every run and every platform
// (tests, reproducible output). Like the fault switch, the setting lives in the
// layer's shared library: made by a host, it reaches the files a plug-in builds.
#ifndef AAF_LAYER_IDENTITY_H
#define AAF_LAYER_IDENTITY_H

#include "AAFCOMPlatform.h"
#include "AAFTypes.h"
#include "AAFLayerExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _aafLayerFixedIdentity_t {
    // Every time stamp the layer makes: a new mob's CreationTime and LastModified, an
    // Identification's Date, the Header's LastModified (set again by each save).
    aafTimeStamp_t timeStamp;
    // The GenerationAUID of every Identification.
    aafUID_t generationAUID;
    // The ID of the first mob made after the call; each later mob's ID has 1 more in
    // material.Data1 (wrapping), so that two mobs still differ.
    aafMobID_t firstMobID;
    // An Identification's Platform text (copied).
    aafCharacter_constptr platform;
} aafLayerFixedIdentity_t;

// Fixes these values for whatever the layer makes from now on (a file's
// Identification is made when the file is opened: fix them before). Each call starts
// the mob IDs at firstMobID again. pFixed NULL goes back to the clock, the random
// generator and the build platform's name. Results: AAFRESULT_SUCCESS;
// AAFRESULT_NULL_PARAM (platform NULL); AAFRESULT_BAD_SIZE (a platform text longer
// than a stored string holds); nothing changes on failure. Answers the fault switch as
// "AAFLayerFixIdentity".
AAF_LAYER_API HRESULT AAFLayerFixIdentity(const aafLayerFixedIdentity_t* pFixed);

#ifdef __cplusplus
}
#endif

#endif
