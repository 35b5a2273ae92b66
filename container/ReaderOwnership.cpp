// Where the container's readers are deleted. The readers' libraries are not
// linked into the container yet: nothing here can make a reader, so both owning
// pointers stay null until reader use comes with file recognition, and this
// file then deletes them through their headers.
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

void CKpReaderDeleter::operator()(CKpQTFile*) const noexcept {}
void CKpReaderDeleter::operator()(CKpRIFFFile*) const noexcept {}

}  // namespace Impl
}  // namespace AMA
