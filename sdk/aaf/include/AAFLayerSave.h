// Saving of the AAF layer (not part of the AAF API): writes the graph of any open
// file, the transient ones included, as an AAF file (structured storage with
// 512-byte sectors, the SDK's default kind), for inspection and tests.
#ifndef AAF_LAYER_SAVE_H
#define AAF_LAYER_SAVE_H

#include "AAFCOMPlatform.h"
#include "AAFTypes.h"
#include "AAFLayerExport.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

// Writes the file behind pFile (any face of an IAAFFile or IAAFHeader of this layer)
// to pPath. The bytes go to a temporary name in the same folder first and replace
// pPath only when complete, so a failed save leaves no partial file under pPath.
// Before writing, every object is checked for its required properties and for
// values other readers accept; a failed check names the object and the property in
// the save log. Results: AAFRESULT_SUCCESS; AAFRESULT_NULL_PARAM;
// AAFRESULT_INVALID_OBJ for an object of another kind; AAFRESULT_NOT_OPEN for a
// closed file; AAFRESULT_PROP_NOT_PRESENT (a required property is missing);
// AAFRESULT_ILLEGAL_VALUE (a value readers refuse, e.g. a rational with a zero
// denominator); AAFRESULT_BAD_SIZE (a value beyond the format's 16-bit sizes);
// AAFRESULT_NOT_WRITEABLE (the path cannot be written; the log gives the system's
// reason). The temporary name is short (".~aaf", 8 hex digits, ".tmp"), so a
// target name may be as long as the file system allows.
//
// File steps of a save answer the fault switch as "AAFFileIO::Create" (the
// temporary file), "AAFFileIO::Write" (its bytes) and "AAFFileIO::Replace" (the
// rename onto pPath); a faulted step fails the save with the fault's result, a
// faulted write as a full disk does.
AAF_LAYER_API HRESULT AAFLayerSaveAs(IUnknown* pFile, aafCharacter_constptr pPath);

#if !defined(_WIN32)
// AAFLayerSaveAs with the path as the bytes the system takes, whatever they encode
// (AAFLayerSaveAs passes its text on as UTF-8). The same results and fault steps.
AAF_LAYER_API HRESULT AAFLayerSaveAsBytes(IUnknown* pFile, const char* pPath);
#endif

// Removes the temporary file of a save under way, if there is one: for a host that
// ends on an interrupt (SIGINT, SIGTERM, Ctrl-C) in the middle of a save. Safe in a
// POSIX signal handler: it only unlinks a path kept before the file was made.
AAF_LAYER_API void AAFLayerRemoveSaveInProgress(void);

// Called once a save's temporary file is written, before it replaces the target
// (tests interrupt a save there); NULL for none.
typedef void (*AAFLayerSaveHook)(void);
AAF_LAYER_API void AAFLayerSetSaveHook(AAFLayerSaveHook hook);

// The messages of the last save (UTF-8 lines, zero-terminated) into pBuffer;
// *pBytesNeeded receives the size the text needs. AAFRESULT_SMALLBUF when bufSize is
// too small (pBuffer may be NULL to ask for the size); AAFRESULT_NULL_PARAM.
AAF_LAYER_API HRESULT AAFLayerSaveLog(char* pBuffer, aafUInt32 bufSize, aafUInt32* pBytesNeeded);

#ifdef __cplusplus
}

inline std::string AAFLayerSaveLogString() {
    aafUInt32 needed = 0;
    AAFLayerSaveLog(NULL, 0, &needed);
    if (needed == 0) return std::string();
    std::string text(needed, '\0');
    if (AAFLayerSaveLog(&text[0], needed, &needed) != 0) return std::string();
    text.resize(needed - 1);
    return text;
}
#endif

#endif
