// Where the container's readers are deleted: the one place that sees the readers'
// full types besides the operations that use them.
#include "KpQTFile.h"
#include "KpRIFFFile.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

void CKpReaderDeleter::operator()(CKpQTFile* pFile) const noexcept { delete pFile; }

void CKpReaderDeleter::operator()(CKpRIFFFile* pFile) const noexcept { delete pFile; }

}  // namespace Impl
}  // namespace AMA
