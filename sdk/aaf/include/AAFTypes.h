// Value types of the AAF API.
#ifndef AAF_TYPES_H
#define AAF_TYPES_H

#include "AAFPlatform.h"

typedef aafInt32 AAFRESULT;

// Booleans are 32-bit integers, not bool, so they keep one size in C and C++; kAAFTrue is 1,
// though the type can hold other values.
typedef aafInt32 aafBoolean_t;
typedef aafInt32 aafBool;
typedef aafInt32 aafBool_t;
enum _aafBoolean_e { kAAFFalse = 0, kAAFTrue = 1 };

// Lengths and positions are signed 64-bit, so a negative offset or length can be expressed.
typedef aafInt64 aafLength_t;
typedef aafInt64 aafPosition_t;
typedef aafInt64 aafFrameOffset_t;
typedef aafInt64 aafFrameLength_t;
typedef aafUInt32 aafSlotID_t;
typedef aafUInt32 aafNumSlots_t;
typedef aafUInt32 aafUInt32_t;
typedef aafCharacter* aafString_t;

// Same field order and widths as GUID: 4, 2, 2 and 8 bytes, 16 in all.
typedef struct _aafUID_t {
    aafUInt32 Data1;
    aafUInt16 Data2;
    aafUInt16 Data3;
    aafUInt8 Data4[8];
} aafUID_t;
// Class, codec, compression and container IDs are this same struct, so any of them goes where an
// aafUID_t is expected.
typedef struct _aafUID_t aafClassID_t;
typedef aafUID_t aafCodecID_t;
typedef aafUID_t aafCompressionID_t;
typedef aafUID_t aafContainerDef_t;

// A 12-byte label, a length byte, three instance bytes from high to low, then a 16-byte UID: 32
// bytes of fields.
typedef struct _aafMobID_t {
    aafUInt8 SMPTELabel[12];
    aafUInt8 length;
    aafUInt8 instanceHigh;
    aafUInt8 instanceMid;
    aafUInt8 instanceLow;
    struct _aafUID_t material;
} aafMobID_t;
typedef aafMobID_t aafMobIDType_t;

// Two signed 32-bit integers kept as given; the type allows a zero denominator, which
// AAFLayerSaveAs refuses.
typedef struct _aafRational_t {
    aafInt32 numerator;
    aafInt32 denominator;
} aafRational_t;

// Enumerated fields are stored as aafInt32 with a separate enum for the names, so their width is
// 32 bits whatever size the compiler picks for the enum.
typedef aafInt32 aafDropType_t;
typedef enum _aafDropType_e { kAAFTcNonDrop = 0, kAAFTcDrop = 1 } aafDropType_e;

// drop takes kAAFTcNonDrop or kAAFTcDrop; fps is a whole number of frames per second up to 65535.
typedef struct _aafTimecode_t {
    aafFrameOffset_t startFrame;
    aafDropType_t drop;
    aafUInt16 fps;
} aafTimecode_t;

// Points into another mob: its ID, the slot within it and a start position on that slot.
typedef struct _aafSourceRef_t {
    aafMobID_t sourceID;
    aafSlotID_t sourceSlotID;
    aafPosition_t startTime;
} aafSourceRef_t;

typedef struct _aafVersionType_t {
    aafInt8 major;
    aafInt8 minor;
} aafVersionType_t;

typedef aafInt32 aafProductReleaseType_t;
typedef enum _aafProductReleaseType_e {
    kAAFVersionUnknown = 0,
    kAAFVersionReleased = 1,
    kAAFVersionDebug = 2,
    kAAFVersionPatched = 3,
    kAAFVersionBeta = 4,
    kAAFPrivateBuild = 5
} aafProductReleaseType_e;

typedef struct _aafProductVersion_t {
    aafUInt16 major;
    aafUInt16 minor;
    aafUInt16 tertiary;
    aafUInt16 patchLevel;
    aafProductReleaseType_t type;
} aafProductVersion_t;

// Holds pointers only: the strings and the version struct belong to the caller and must stay valid
// while the struct is used.
typedef struct _aafProductIdentification_t {
    aafCharacter* companyName;
    aafCharacter* productName;
    aafCharacter* productVersionString;
    aafUID_t productID;
    aafCharacter* platform;
    aafProductVersion_t* productVersion;
} aafProductIdentification_t;

// year is signed 16-bit; month and day are single bytes.
typedef struct _aafDateStruct_t {
    aafInt16 year;
    aafUInt8 month;
    aafUInt8 day;
} aafDateStruct_t;

typedef struct _aafTimeStruct_t {
    aafUInt8 hour;
    aafUInt8 minute;
    aafUInt8 second;
    // fraction is a single byte.
    aafUInt8 fraction;
} aafTimeStruct_t;

typedef struct _aafTimeStamp_t {
    aafDateStruct_t date;
    aafTimeStruct_t time;
} aafTimeStamp_t;

typedef aafInt32 aafColorSiting_t;
typedef enum _aafColorSiting_e {
    kAAFCoSiting = 0,
    kAAFAveraging = 1,
    kAAFThreeTap = 2,
    kAAFQuincunx = 3,
    kAAFRec601 = 4,
    // kAAFUnknownSiting is 255, not the next value after 4, so code must not assume the values are
    // contiguous.
    kAAFUnknownSiting = 255
} aafColorSiting_e;

typedef aafInt32 aafFrameLayout_t;
typedef enum _aafFrameLayout_e {
    kAAFFullFrame = 0,
    kAAFSeparateFields = 1,
    kAAFOneField = 2,
    kAAFMixedFields = 3,
    kAAFSegmentedFrame = 4
} aafFrameLayout_e;

typedef aafInt32 aafMobKind_t;
typedef enum _aafMobKind_e {
    kAAFCompMob = 0,
    kAAFMasterMob = 1,
    kAAFFileMob = 2,
    kAAFTapeMob = 3,
    kAAFFilmMob = 4,
    kAAFPrimaryMob = 5,
    kAAFAllMob = 6,
    kAAFPhysicalMob = 7
} aafMobKind_e;

typedef aafInt32 aafContentScanningType_t;
typedef enum _aafContentScanningType_e {
    kAAFContentScanning_NotKnown = 0,
    kAAFContentScanning_Progressive = 1,
    kAAFContentScanning_Interlace = 2,
    kAAFContentScanning_Mixed = 3
} aafContentScanningType_e;

typedef aafInt32 aafCriteriaType_t;
typedef enum _aafCriteriaType_e {
    kAAFAnyRepresentation = 0,
    kAAFFastestRepresentation = 1,
    kAAFBestFidelityRepresentation = 2,
    kAAFSmallestRepresentation = 3
} aafCriteriaType_e;

typedef aafInt32 aafSearchTag_t;
typedef enum _aafSearchTag_e {
    kAAFNoSearch = 0,
    kAAFByMobID = 1,
    kAAFByMobKind = 2,
    kAAFByName = 3,
    kAAFByClass = 4,
    kAAFByDataDef = 5,
    kAAFByMediaCrit = 6,
    kAAFByUsageCode = 7
} aafSearchTag_e;

// searchTag chooses the union member: kAAFByMobID reads mobID, kAAFByMobKind mobKind, kAAFByName
// name, kAAFByClass objClass, kAAFByDataDef datadef, kAAFByMediaCrit mediaCrit, kAAFByUsageCode
// usageCode; kAAFNoSearch uses none, and only the chosen member holds a meaningful value.
typedef struct _aafSearchCrit_t {
    aafSearchTag_t searchTag;
    union {
        aafMobID_t mobID;
        aafMobKind_t mobKind;
        // name is a pointer; the union does not hold the text, which the caller keeps alive during
        // the search.
        aafString_t name;
        aafClassID_t objClass;
        aafUID_t datadef;
        aafCriteriaType_t mediaCrit;
        aafUID_t usageCode;
    } tags;
} aafSearchCrit_t;

// Pass-by-reference spellings of the API.
typedef const aafCharacter* aafCharacter_constptr;
typedef const aafUID_t* aafUID_constptr;
typedef const aafProductIdentification_t* aafProductIdentification_constptr;

#ifdef __cplusplus
// In C++ the _constref spellings are references and in C const pointers, so one declaration
// compiles under both; a C caller passes the value's address.
#define aafUID_constref const aafUID_t&
#define aafMobID_constref const aafMobID_t&
#define aafRational_constref const aafRational_t&
#define aafLength_constref const aafLength_t&
#define aafPosition_constref const aafPosition_t&
#define aafTimecode_constref const aafTimecode_t&
#define aafSourceRef_constref const aafSourceRef_t&
#define aafTimeStamp_constref const aafTimeStamp_t&
#else
#define aafUID_constref const aafUID_t* const
#define aafMobID_constref const aafMobID_t* const
#define aafRational_constref const aafRational_t* const
#define aafLength_constref const aafLength_t* const
#define aafPosition_constref const aafPosition_t* const
#define aafTimecode_constref const aafTimecode_t* const
#define aafSourceRef_constref const aafSourceRef_t* const
#define aafTimeStamp_constref const aafTimeStamp_t* const
#endif

#endif
