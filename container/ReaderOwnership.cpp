// The container's readers: where they are made, parsed, kept and deleted. The
// support check, the sample mapping and the master clip all come here for one.
#include "KpClipReader.h"
#include "KpQTFile.h"
#include "KpRIFFFile.h"
#include "PluginLogger.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

void CKpReaderDeleter::operator()(CKpQTFile* pFile) const noexcept { delete pFile; }

void CKpReaderDeleter::operator()(CKpRIFFFile* pFile) const noexcept { delete pFile; }

TelvioMP4Container::QTFilePtr TelvioMP4Container::NewQTFile() {
    const wchar_t* pPath = m_FilePath.GetWCHARString();
    if (!pPath) KpThrowResult(AMA_E_NO_FILEPATH);
    QTFilePtr pFile(new CKpQTFile(CKpString(pPath)));
    pFile->SetMessageSink([](const char* pMessage) { GetPluginLogger().Write(kLogLevelError, "%s", pMessage); });
    return pFile;
}

TelvioMP4Container::RIFFFilePtr TelvioMP4Container::NewRIFFFile() {
    const wchar_t* pPath = m_FilePath.GetWCHARString();
    if (!pPath) KpThrowResult(AMA_E_NO_FILEPATH);
    return RIFFFilePtr(new CKpRIFFFile(CKpString(pPath)));
}

bool TelvioMP4Container::ParseNewReader(bool bWithMaps) {
    // A parse that throws a read error leaves the reader held as it was and keeps
    // nothing of the new one; the flag below asks for another at the next request.
    m_bReadFailed = true;
    bool bParsed = false;
    if (m_FileType == TELVIO_AVI) {
        // An AVI reader builds its maps in every parse: the new one serves the
        // sample mapping too.
        RIFFFilePtr pFile = NewRIFFFile();
        bParsed = pFile->Parse(bWithMaps) == 0;
        LogReaderNotes(pFile->GetNotes());
        m_pRIFFFile = std::move(pFile);
    } else {
        QTFilePtr pFile = NewQTFile();
        // The reader held answers from its records alone from now on (the host holds
        // nothing of its tree): its tables need not stay while the new one reads its own.
        if (bWithMaps && m_pQTFile) m_pQTFile->ReleaseTables();
        bParsed = pFile->Parse(bWithMaps) == 0;
        LogReaderNotes(pFile->GetNotes());
        // A reader with complete maps already serves the sample mapping the host
        // holds: a parse without maps leaves it (it parsed the same file with more),
        // whatever that parse gave. One made for the maps replaces a reader held
        // only when it has them, so that the track list the host has stays valid.
        const bool bKeepHeld = bWithMaps ? m_pQTFile && !bParsed : m_bQTFileHasMaps;
        if (!bKeepHeld) SetQTFile(std::move(pFile), bWithMaps && bParsed);
        if (bWithMaps && !bParsed) m_bQTFileMapsFailed = true;
    }
    m_bReadFailed = false;
    if (bParsed && !bWithMaps) m_bParsed = true;
    return bParsed;
}

void TelvioMP4Container::SetQTFile(QTFilePtr pFile, bool bHasMaps) {
    m_pQTFile = std::move(pFile);
    m_bQTFileHasMaps = bHasMaps;
    m_bQTFileMapsFailed = false;
}

void TelvioMP4Container::EnsureMappedReader() {
    if (m_FilePath.IsEmpty()) return;  // no reader can be made
    if (m_FileType == TELVIO_AVI) {
        // The records an AVI reader could build answer, whatever its parse gave.
        if (!m_pRIFFFile) ParseNewReader(true);
        return;
    }
    if (m_pQTFile && (m_bQTFileHasMaps || m_bQTFileMapsFailed)) return;
    ParseNewReader(true);
}

CKpClipReader& TelvioMP4Container::MappedReader() {
    if (m_FileType == TELVIO_AVI) {
        if (!m_pRIFFFile) KpThrowResult(ACF_E_UNEXPECTED);
        return *m_pRIFFFile;
    }
    EnsureMappedReader();
    // A reader without maps would answer 0 for audio positions: no answer instead.
    if (!m_pQTFile || !m_bQTFileHasMaps) KpThrowResult(ACF_E_UNEXPECTED);
    return *m_pQTFile;
}

void TelvioMP4Container::LogReaderNotes(const std::vector<std::string>& notes) {
    // The file is parsed again for the maps with the same outcome: tell it once.
    if (m_bNotesLogged || notes.empty()) return;
    m_bNotesLogged = true;
    for (const std::string& note : notes) GetPluginLogger().Write(1, "%s", note.c_str());
}

CKpClipReader* TelvioMP4Container::Reader() {
    if (m_FileType == TELVIO_MP4) return m_pQTFile.get();
    return m_pRIFFFile.get();
}

void TelvioMP4Container::SetClipReader(std::unique_ptr<CKpClipReader> pReader) { m_pClipReader = std::move(pReader); }

CKpClipReader* TelvioMP4Container::ClipReader() {
    if (m_pClipReader) return m_pClipReader.get();
    return Reader();
}

}  // namespace Impl
}  // namespace AMA
