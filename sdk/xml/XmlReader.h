// The host's XML reader component (CompID_ACFXmlReader) on pugixml.
#pragma once
#include <cstddef>
#include <memory>

#include "HostFaults.h"
#include "acfxml.h"

namespace kphost {

// A document beyond these limits is refused with ACFXML_E_LIMIT: the plug-in walks
// the tree recursively and the text comes from an untrusted clip file.
constexpr size_t kXmlMaxDocumentBytes = size_t(4) << 20;
constexpr unsigned kXmlMaxDepth = 256;

// Makes a reader and queries it for iid. Every call on the reader and on the nodes
// and lists it hands out first asks the fault switches (EHostCall::Xml).
ACFRESULT CreateXmlReader(const std::shared_ptr<CHostFaults>& faults, acfIID iid, void** ppOut);

}  // namespace kphost
