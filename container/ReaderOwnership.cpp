// Where the container's readers are deleted: the one place that sees the readers'
// full types besides the operations that use them.
#include "KpQTFile.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

void CKpReaderDeleter::operator()(CKpQTFile* pFile) const noexcept { delete pFile; }

// The AVI reader does not exist yet and no AVI reader is ever made: an AVI clip
// has no reader, so its pointer is always null here.
void CKpReaderDeleter::operator()(CKpRIFFFile*) const noexcept {}

}  // namespace Impl
}  // namespace AMA
