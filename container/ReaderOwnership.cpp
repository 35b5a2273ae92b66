// The container's reader: where it is made, parsed, kept and deleted. The support
// check, the sample mapping and the master clip all come here for it.
#include "KpClipReader.h"
#include "KpQTFile.h"
#include "KpRIFFFile.h"
#include "PluginLogger.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

std::unique_ptr<CKpClipReader> TelvioMP4Container::NewReader() {
    const wchar_t* pPath = m_FilePath.GetWCHARString();
    if (!pPath) KpThrowResult(AMA_E_NO_FILEPATH);
    CKpByteSource source = CKpByteSource::File(CKpString(pPath));
    if (m_FileType == TELVIO_AVI) return std::make_unique<CKpRIFFFile>(std::move(source));
    auto pFile = std::make_unique<CKpQTFile>(std::move(source));
    pFile->SetMessageSink([](const char* pMessage) { GetPluginLogger().Write(kLogLevelError, "%s", pMessage); });
    return pFile;
}

bool TelvioMP4Container::ParseNewReader(bool bWithMaps) {
    // A parse that throws a read error leaves the reader held as it was and keeps
    // nothing of the new one; the flag below asks for another at the next request.
    m_bReadFailed = true;
    std::unique_ptr<CKpClipReader> pReader = NewReader();
    bool bParsed = false;
    if (pReader->ParseAlwaysBuildsMaps()) {
        // Its maps come with every parse: the new one serves the sample mapping too.
        bParsed = pReader->Parse(bWithMaps) == 0;
        LogReaderNotes(pReader->GetNotes());
        SetReader(std::move(pReader), true);
    } else {
        // The reader held answers from its records alone from now on (the host holds
        // nothing of its tree): its tables need not stay while the new one reads its own.
        if (bWithMaps && m_pReader) m_pReader->ReleaseTables();
        bParsed = pReader->Parse(bWithMaps) == 0;
        LogReaderNotes(pReader->GetNotes());
        // A reader with complete maps already serves the sample mapping the host
        // holds: a parse without maps leaves it (it parsed the same file with more),
        // whatever that parse gave. One made for the maps replaces a reader held
        // only when it has them, so that the track list the host has stays valid.
        const bool bKeepHeld = bWithMaps ? m_pReader && !bParsed : m_bReaderHasMaps;
        if (!bKeepHeld) SetReader(std::move(pReader), bWithMaps && bParsed);
        if (bWithMaps && !bParsed) m_bReaderMapsFailed = true;
    }
    m_bReadFailed = false;
    if (bParsed && !bWithMaps) m_bParsed = true;
    return bParsed;
}

void TelvioMP4Container::SetReader(std::unique_ptr<CKpClipReader> pReader, bool bHasMaps) {
    m_pReader = std::move(pReader);
    m_bReaderHasMaps = bHasMaps;
    m_bReaderMapsFailed = false;
}

void TelvioMP4Container::EnsureMappedReader() {
    if (m_FilePath.IsEmpty()) return;  // no reader can be made
    if (m_pReader && (m_bReaderHasMaps || m_bReaderMapsFailed)) return;
    ParseNewReader(true);
}

CKpClipReader& TelvioMP4Container::MappedReader() {
    EnsureMappedReader();
    // A reader without maps would answer 0 for audio positions: no answer instead.
    if (!m_pReader || !m_bReaderHasMaps) KpThrowResult(ACF_E_UNEXPECTED);
    return *m_pReader;
}

void TelvioMP4Container::LogReaderNotes(const std::vector<std::string>& notes) {
    // The file is parsed again for the maps with the same outcome: tell it once.
    if (m_bNotesLogged || notes.empty()) return;
    m_bNotesLogged = true;
    for (const std::string& note : notes) GetPluginLogger().Write(1, "%s", note.c_str());
}

void TelvioMP4Container::SetClipReader(std::unique_ptr<CKpClipReader> pReader) {
    SetReader(std::move(pReader), false);
    m_bParsed = true;
}

}  // namespace Impl
}  // namespace AMA
