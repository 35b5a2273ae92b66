// Inspection of the AAF layer (not part of the AAF API): the whole object graph of
// an open file as JSON, for tests and the command-line tool.
#ifndef AAF_LAYER_DUMP_H
#define AAF_LAYER_DUMP_H

#include "AAFCOMPlatform.h"
#include "AAFTypes.h"
#include "AAFLayerExport.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

// Writes the JSON text (UTF-8, zero-terminated) of the file behind pFile (any face of
// an IAAFFile or IAAFHeader of this layer) into pBuffer. *pBytesNeeded receives the
// size the text needs, terminating zero included. Results: AAFRESULT_SUCCESS;
// AAFRESULT_SMALLBUF when bufSize is too small (pBuffer may be NULL to ask for the
// size); AAFRESULT_NULL_PARAM; AAFRESULT_INVALID_OBJ for an object of another kind;
// AAFRESULT_NOT_OPEN for a closed file.
AAF_LAYER_API HRESULT AAFLayerDumpJSON(IUnknown* pFile, char* pBuffer, aafUInt32 bufSize, aafUInt32* pBytesNeeded);

#ifdef __cplusplus
}

// Convenience for C++ callers; the string is made on the caller's side of the
// library boundary. Returns an empty string on failure.
inline std::string AAFLayerDumpJSONString(IUnknown* pFile) {
    aafUInt32 needed = 0;
    HRESULT hr = AAFLayerDumpJSON(pFile, NULL, 0, &needed);
    if (needed == 0 || (hr != 0 && hr != (HRESULT)0x8012006Fu)) return std::string();
    std::string text(needed, '\0');
    if (AAFLayerDumpJSON(pFile, &text[0], needed, &needed) != 0) return std::string();
    text.resize(needed - 1);
    return text;
}
#endif

#endif
