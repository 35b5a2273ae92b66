// Cached look-ups of the built-in class and data definitions of one dictionary.
// The dictionary is borrowed (not counted): keep it alive while this object lives.
// Returned definitions are borrowed too; do not Release them. A failed look-up throws.
#ifndef CAAF_BUILTIN_DEFS_H
#define CAAF_BUILTIN_DEFS_H

#include "AAF.h"
#include "AAFDataDefs.h"
#include "AAFStoredObjectIDs.h"
#include "AAFResult.h"
#include "AAFSmartPointer.h"

#ifndef AAF_BUILTIN_DEFS_ASSERT
// Throws the failed condition's text as a const char*; a caller that wants to survive a failed
// look-up must catch that type, or define the macro before including this header.
#define AAF_BUILTIN_DEFS_ASSERT(condition) \
    do {                                   \
        if (!(condition)) throw #condition; \
    } while (0)
#endif

// Holders for the cached definitions; each releases its reference when the CAAFBuiltinDefs that
// owns it is destroyed.
typedef IAAFSmartPointer<IAAFClassDef> IAAFClassDefSP;
typedef IAAFSmartPointer<IAAFDataDef> IAAFDataDefSP;
typedef IAAFSmartPointer<IAAFDictionary> IAAFDictionarySP;

class CAAFBuiltinDefs {
public:
    // A null dictionary throws at once, so every accessor can call m_pDict without checking it.
    CAAFBuiltinDefs(IAAFDictionary* pDict) : m_pDict(pDict) { AAF_BUILTIN_DEFS_ASSERT(m_pDict); }

    // Looks the class up only while the member is still null; later calls return the cached
    // pointer with no dictionary call.
    IAAFClassDef* cdComponent() {
        if (!m_cdComponent) {
            // Passing &m_cdComponent goes through IAAFSmartPointer::operator&, which empties the
            // holder and lets the look-up write its counted reference straight into it.
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFComponent, &m_cdComponent);
            // A failed result throws before the pointer is checked; a success that leaves the
            // member null throws on the next check, and the next call tries the look-up again.
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdComponent);
        }
        // The holder converts to a raw pointer without AddRef, which is why callers must not
        // Release what they get.
        return m_cdComponent;
    }
    IAAFClassDef* cdSegment() {
        if (!m_cdSegment) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFSegment, &m_cdSegment);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdSegment);
        }
        return m_cdSegment;
    }
    // Each accessor caches on its own, so the first call of each costs one dictionary look-up and
    // the rest cost none.
    IAAFClassDef* cdFiller() {
        if (!m_cdFiller) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFFiller, &m_cdFiller);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdFiller);
        }
        return m_cdFiller;
    }
    IAAFClassDef* cdSequence() {
        if (!m_cdSequence) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFSequence, &m_cdSequence);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdSequence);
        }
        return m_cdSequence;
    }
    // Works as cdComponent does, with AUID_AAFSourceClip as the key.
    IAAFClassDef* cdSourceClip() {
        if (!m_cdSourceClip) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFSourceClip, &m_cdSourceClip);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdSourceClip);
        }
        return m_cdSourceClip;
    }
    IAAFClassDef* cdTimecode() {
        if (!m_cdTimecode) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFTimecode, &m_cdTimecode);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdTimecode);
        }
        return m_cdTimecode;
    }
    IAAFClassDef* cdContentStorage() {
        if (!m_cdContentStorage) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFContentStorage, &m_cdContentStorage);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdContentStorage);
        }
        return m_cdContentStorage;
    }
    // Descriptor accessors are independent: asking for cdCDCIDescriptor does not fill in
    // cdDigitalImageDescriptor or cdFileDescriptor.
    IAAFClassDef* cdEssenceDescriptor() {
        if (!m_cdEssenceDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFEssenceDescriptor, &m_cdEssenceDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdEssenceDescriptor);
        }
        return m_cdEssenceDescriptor;
    }
    IAAFClassDef* cdFileDescriptor() {
        if (!m_cdFileDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFFileDescriptor, &m_cdFileDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdFileDescriptor);
        }
        return m_cdFileDescriptor;
    }
    IAAFClassDef* cdDigitalImageDescriptor() {
        if (!m_cdDigitalImageDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFDigitalImageDescriptor, &m_cdDigitalImageDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdDigitalImageDescriptor);
        }
        return m_cdDigitalImageDescriptor;
    }
    IAAFClassDef* cdCDCIDescriptor() {
        if (!m_cdCDCIDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFCDCIDescriptor, &m_cdCDCIDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdCDCIDescriptor);
        }
        return m_cdCDCIDescriptor;
    }
    IAAFClassDef* cdRGBADescriptor() {
        if (!m_cdRGBADescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFRGBADescriptor, &m_cdRGBADescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdRGBADescriptor);
        }
        return m_cdRGBADescriptor;
    }
    IAAFClassDef* cdWAVEDescriptor() {
        if (!m_cdWAVEDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFWAVEDescriptor, &m_cdWAVEDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdWAVEDescriptor);
        }
        return m_cdWAVEDescriptor;
    }
    IAAFClassDef* cdLocator() {
        if (!m_cdLocator) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFLocator, &m_cdLocator);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdLocator);
        }
        return m_cdLocator;
    }
    IAAFClassDef* cdNetworkLocator() {
        if (!m_cdNetworkLocator) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFNetworkLocator, &m_cdNetworkLocator);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdNetworkLocator);
        }
        return m_cdNetworkLocator;
    }
    // The mob class accessors keep separate caches too; cdMob and cdMasterMob each run their own
    // look-up.
    IAAFClassDef* cdMob() {
        if (!m_cdMob) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFMob, &m_cdMob);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdMob);
        }
        return m_cdMob;
    }
    IAAFClassDef* cdMasterMob() {
        if (!m_cdMasterMob) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFMasterMob, &m_cdMasterMob);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdMasterMob);
        }
        return m_cdMasterMob;
    }
    IAAFClassDef* cdSourceMob() {
        if (!m_cdSourceMob) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFSourceMob, &m_cdSourceMob);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdSourceMob);
        }
        return m_cdSourceMob;
    }
    IAAFClassDef* cdMobSlot() {
        if (!m_cdMobSlot) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFMobSlot, &m_cdMobSlot);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdMobSlot);
        }
        return m_cdMobSlot;
    }
    IAAFClassDef* cdTimelineMobSlot() {
        if (!m_cdTimelineMobSlot) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFTimelineMobSlot, &m_cdTimelineMobSlot);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdTimelineMobSlot);
        }
        return m_cdTimelineMobSlot;
    }
    IAAFClassDef* cdSoundDescriptor() {
        if (!m_cdSoundDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFSoundDescriptor, &m_cdSoundDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdSoundDescriptor);
        }
        return m_cdSoundDescriptor;
    }
    IAAFClassDef* cdMultipleDescriptor() {
        if (!m_cdMultipleDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFMultipleDescriptor, &m_cdMultipleDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdMultipleDescriptor);
        }
        return m_cdMultipleDescriptor;
    }
    IAAFClassDef* cdPCMDescriptor() {
        if (!m_cdPCMDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFPCMDescriptor, &m_cdPCMDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdPCMDescriptor);
        }
        return m_cdPCMDescriptor;
    }
    IAAFClassDef* cdMPEGVideoDescriptor() {
        if (!m_cdMPEGVideoDescriptor) {
            HRESULT hr = m_pDict->LookupClassDef(AUID_AAFMPEGVideoDescriptor, &m_cdMPEGVideoDescriptor);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_cdMPEGVideoDescriptor);
        }
        return m_cdMPEGVideoDescriptor;
    }
    // Data definitions go through LookupDataDef into IAAFDataDef holders; otherwise caching and
    // throwing are the same as for class definitions.
    IAAFDataDef* ddPicture() {
        if (!m_ddPicture) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_Picture, &m_ddPicture);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddPicture);
        }
        return m_ddPicture;
    }
    IAAFDataDef* ddSound() {
        if (!m_ddSound) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_Sound, &m_ddSound);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddSound);
        }
        return m_ddSound;
    }
    IAAFDataDef* ddTimecode() {
        if (!m_ddTimecode) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_Timecode, &m_ddTimecode);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddTimecode);
        }
        return m_ddTimecode;
    }
    IAAFDataDef* ddEdgecode() {
        if (!m_ddEdgecode) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_Edgecode, &m_ddEdgecode);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddEdgecode);
        }
        return m_ddEdgecode;
    }
    IAAFDataDef* ddMatte() {
        if (!m_ddMatte) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_Matte, &m_ddMatte);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddMatte);
        }
        return m_ddMatte;
    }
    IAAFDataDef* ddPictureWithMatte() {
        if (!m_ddPictureWithMatte) {
            HRESULT hr = m_pDict->LookupDataDef(DDEF_PictureWithMatte, &m_ddPictureWithMatte);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddPictureWithMatte);
        }
        return m_ddPictureWithMatte;
    }
    // The ddkAAF accessors look up by the kAAFDataDef_ constants, not the DDEF_ ones, and keep
    // caches apart from the dd accessors of like name, so calling both runs two look-ups.
    IAAFDataDef* ddkAAFPicture() {
        if (!m_ddkAAFPicture) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Picture, &m_ddkAAFPicture);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFPicture);
        }
        return m_ddkAAFPicture;
    }
    IAAFDataDef* ddkAAFSound() {
        if (!m_ddkAAFSound) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Sound, &m_ddkAAFSound);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFSound);
        }
        return m_ddkAAFSound;
    }
    IAAFDataDef* ddkAAFTimecode() {
        if (!m_ddkAAFTimecode) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Timecode, &m_ddkAAFTimecode);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFTimecode);
        }
        return m_ddkAAFTimecode;
    }
    IAAFDataDef* ddkAAFEdgecode() {
        if (!m_ddkAAFEdgecode) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Edgecode, &m_ddkAAFEdgecode);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFEdgecode);
        }
        return m_ddkAAFEdgecode;
    }
    IAAFDataDef* ddkAAFMatte() {
        if (!m_ddkAAFMatte) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Matte, &m_ddkAAFMatte);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFMatte);
        }
        return m_ddkAAFMatte;
    }
    IAAFDataDef* ddkAAFPictureWithMatte() {
        if (!m_ddkAAFPictureWithMatte) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_PictureWithMatte, &m_ddkAAFPictureWithMatte);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFPictureWithMatte);
        }
        return m_ddkAAFPictureWithMatte;
    }
    // Auxiliary and descriptive metadata have no dd counterpart here; each is cached the same way.
    IAAFDataDef* ddkAAFAuxiliary() {
        if (!m_ddkAAFAuxiliary) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_Auxiliary, &m_ddkAAFAuxiliary);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFAuxiliary);
        }
        return m_ddkAAFAuxiliary;
    }
    IAAFDataDef* ddkAAFDescriptiveMetadata() {
        if (!m_ddkAAFDescriptiveMetadata) {
            HRESULT hr = m_pDict->LookupDataDef(kAAFDataDef_DescriptiveMetadata, &m_ddkAAFDescriptiveMetadata);
            AAF_BUILTIN_DEFS_ASSERT(AAFRESULT_SUCCEEDED(hr));
            AAF_BUILTIN_DEFS_ASSERT(m_ddkAAFDescriptiveMetadata);
        }
        return m_ddkAAFDescriptiveMetadata;
    }

private:
    // Declared private and left undefined, so an attempt to copy or assign fails to compile, or to
    // link from inside the class.
    CAAFBuiltinDefs(const CAAFBuiltinDefs&);
    CAAFBuiltinDefs& operator=(const CAAFBuiltinDefs&);

    // Not counted: the dictionary must outlive this object, while the definitions below hold
    // counted references of their own.
    IAAFDictionary* m_pDict;
    // Each holder stays null until its accessor's first successful look-up, and null is what tells
    // the accessor to look up again.
    IAAFClassDefSP m_cdComponent;
    IAAFClassDefSP m_cdSegment;
    IAAFClassDefSP m_cdFiller;
    IAAFClassDefSP m_cdSequence;
    IAAFClassDefSP m_cdSourceClip;
    IAAFClassDefSP m_cdTimecode;
    IAAFClassDefSP m_cdContentStorage;
    IAAFClassDefSP m_cdEssenceDescriptor;
    IAAFClassDefSP m_cdFileDescriptor;
    IAAFClassDefSP m_cdDigitalImageDescriptor;
    IAAFClassDefSP m_cdCDCIDescriptor;
    IAAFClassDefSP m_cdRGBADescriptor;
    IAAFClassDefSP m_cdWAVEDescriptor;
    IAAFClassDefSP m_cdLocator;
    IAAFClassDefSP m_cdNetworkLocator;
    IAAFClassDefSP m_cdMob;
    IAAFClassDefSP m_cdMasterMob;
    IAAFClassDefSP m_cdSourceMob;
    IAAFClassDefSP m_cdMobSlot;
    IAAFClassDefSP m_cdTimelineMobSlot;
    IAAFClassDefSP m_cdSoundDescriptor;
    IAAFClassDefSP m_cdMultipleDescriptor;
    IAAFClassDefSP m_cdPCMDescriptor;
    IAAFClassDefSP m_cdMPEGVideoDescriptor;
    // Data definition caches, filled lazily as the class caches are.
    IAAFDataDefSP m_ddPicture;
    IAAFDataDefSP m_ddSound;
    IAAFDataDefSP m_ddTimecode;
    IAAFDataDefSP m_ddEdgecode;
    IAAFDataDefSP m_ddMatte;
    IAAFDataDefSP m_ddPictureWithMatte;
    // Caches for the kAAFDataDef_ look-ups, separate from the DDEF_ ones above.
    IAAFDataDefSP m_ddkAAFPicture;
    IAAFDataDefSP m_ddkAAFSound;
    IAAFDataDefSP m_ddkAAFTimecode;
    IAAFDataDefSP m_ddkAAFEdgecode;
    IAAFDataDefSP m_ddkAAFMatte;
    IAAFDataDefSP m_ddkAAFPictureWithMatte;
    IAAFDataDefSP m_ddkAAFAuxiliary;
    IAAFDataDefSP m_ddkAAFDescriptiveMetadata;
};

#endif
