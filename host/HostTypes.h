// Records the stand-in host keeps about a plug-in and what it logged.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "acfbasetypes.h"

namespace kphost {

// A definition attribute; text values (ACFTypeID_UnicodeString) are held as UTF-8.
struct DefinitionAttribute {
    acfUID typeID{};
    acfUInt32 length = 0;  // as the plug-in passed it (0xFFFFFFFF: zero-terminated)
    std::string text;
};

struct PluginRegistration {
    bool initialized = false;
    acfUID pluginID{};
    acfUInt32 majorVersion = 0;
    acfUInt32 minorVersion = 0;
    std::string name;
    acfUID vendorID{};
    std::string vendorName;
    acfUInt32 componentCount = 0;
    acfUInt32 pluginFlags = 0;
    std::vector<std::pair<acfUID, DefinitionAttribute>> attributes;  // in definition order

    const DefinitionAttribute* FindAttribute(const acfUID& id) const;
};

struct ComponentRegistration {
    bool initialized = false;
    acfUID compID{};
    acfUID compType{};
    acfUInt32 majorVersion = 0;
    acfUInt32 minorVersion = 0;
    acfUID classID{};
    std::string name;
    std::vector<std::pair<acfUID, DefinitionAttribute>> attributes;
};

struct LogMessage {
    std::string logger;  // UTF-8, "" while the logger is unnamed
    acfUInt32 level = 0;
    std::string text;    // UTF-8
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string FormatUID(const acfUID& id);
// "0x%08X"
std::string FormatResult(ACFRESULT result);
// Wide text as UTF-8, at most maxChars characters read (UTF-16 on Windows, UTF-32
// elsewhere; bad code points become U+FFFD).
std::string WideToUtf8(const wchar_t* text, size_t maxChars);
std::string WideToUtf8(const wchar_t* text, size_t count, bool counted);

}  // namespace kphost
