// JSON view of a whole file: mobs in the order they were added, their slots,
// segments and descriptors; absent optional properties are left out. The values come
// from the same walk over each object's properties that writes a file.
#include "AAFLayerDump.h"

#include "AAFDataDefs.h"
#include "LayerClasses.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace aaflayer {

// Encodes one code point as UTF-8 in one to four bytes. Values below 0x80 take one byte, below
// 0x800 two, below 0x10000 three, and larger values four. Each continuation byte carries six bits
// under the 10 marker. For example, 0xE9 gives C3 A9.
static void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads the units once. A high surrogate followed by a low surrogate becomes one code point. Any
// lone surrogate, or any value above 0x10FFFF, becomes U+FFFD. The reserve is a lower bound only:
// ASCII takes one byte per unit, and other text takes more.
std::string Utf8(const std::wstring& w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        // The mask keeps a unit to 16 bits where wchar_t is two bytes and to 32 bits otherwise. A
        // signed wchar_t that widens to a negative value therefore still lands above 0x10FFFF and
        // is replaced below.
        unsigned long cp = static_cast<unsigned long>(w[i]) & (sizeof(wchar_t) == 2 ? 0xFFFFul : 0xFFFFFFFFul);
        // A high surrogate pairs only with the unit right after it. At the end of the string it
        // falls through to the branch below and becomes U+FFFD. Example: D83D then DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low unit.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
            const unsigned long lo = static_cast<unsigned long>(w[i + 1]) & 0xFFFFul;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                // The unpaired high surrogate is replaced. The unit after it is still read on its
                // own in the next pass.
                cp = 0xFFFD;
            }
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

namespace {

// ---------------------------------------------------------------------------
// A small ordered JSON tree and its writer.

class Json {
public:
    // Scalars keep their value in m_int (Bool as 0 or 1) or in m_text. Array and Object keep
    // m_items, and array items carry an empty key.
    enum class Type { Int, Bool, String, Array, Object };

    static Json Int(aafInt64 v) {
        Json j(Type::Int);
        j.m_int = v;
        return j;
    }
    static Json Bool(bool v) {
        Json j(Type::Bool);
        j.m_int = v ? 1 : 0;
        return j;
    }
    static Json Str(std::string v) {
        Json j(Type::String);
        j.m_text = std::move(v);
        return j;
    }
    static Json Arr() { return Json(Type::Array); }
    static Json Obj() { return Json(Type::Object); }

    // Keys are not checked for duplicates. Items keep the order in which they were added, and that
    // is the order written.
    Json& Add(const char* key, Json v) {
        m_items.emplace_back(key, std::move(v));
        return *this;
    }
    Json& Push(Json v) {
        m_items.emplace_back(std::string(), std::move(v));
        return *this;
    }
    // The last item, when it has this key.
    Json* Last(const std::string& key) {
        return !m_items.empty() && m_items.back().first == key ? &m_items.back().second : nullptr;
    }
    // Needs at least one item. It is used right after Add to reach the value just stored.
    Json& Back() { return m_items.back().second; }

    // Scalars print inline. An array of scalars only goes on one line, separated by ", ". An
    // object, or an array holding containers, puts each item on its own line two spaces deeper
    // than indent, with the closing bracket back at indent. Empty containers print as {} or [].
    void Write(std::string& out, int indent) const {
        switch (m_type) {
            case Type::Int:
                out += std::to_string(m_int);
                return;
            case Type::Bool:
                out += m_int ? "true" : "false";
                return;
            case Type::String:
                WriteString(out, m_text);
                return;
            case Type::Array:
            case Type::Object:
                break;
        }
        const bool object = m_type == Type::Object;
        const char open = object ? '{' : '[';
        const char close = object ? '}' : ']';
        // An object is never flat, so every key starts its own line.
        bool flat = !object;
        for (const auto& item : m_items) {
            if (item.second.m_type == Type::Array || item.second.m_type == Type::Object) flat = false;
        }
        out += open;
        if (m_items.empty()) {
            out += close;
            return;
        }
        if (flat) {  // short lists of numbers or texts stay on one line
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (i) out += ", ";
                m_items[i].second.Write(out, indent);
            }
            out += close;
            return;
        }
        // Example: at indent 2, items start with four spaces and the closing bracket with two.
        const std::string inner(static_cast<size_t>(indent + 2), ' ');
        for (size_t i = 0; i < m_items.size(); ++i) {
            out += i ? ",\n" : "\n";
            out += inner;
            if (object) {
                WriteString(out, m_items[i].first);
                out += ": ";
            }
            m_items[i].second.Write(out, indent + 2);
        }
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
        out += close;
    }

private:
    explicit Json(Type t) : m_type(t) {}

    static void WriteString(std::string& out, const std::string& s) {
        out += '"';
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", c);
                        out += buf;
                    } else {
                        out += ch;
                    }
            }
        }
        out += '"';
    }

    Type m_type;
    aafInt64 m_int = 0;
    std::string m_text;
    std::vector<std::pair<std::string, Json>> m_items;
};

// ---------------------------------------------------------------------------
// Value spellings.

std::string Hex(const aafUInt8* bytes, size_t n) {
    // Writes two upper-case digits per byte, high nibble first, with no separators. Bytes 0x0A
    // 0xFF give "0AFF".
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0xF];
    }
    return s;
}

// Stores the low `bytes` bytes of v, most significant first, whatever the host byte order. For
// example, PutBE(p, 0x01020304, 4) stores 01 02 03 04.
void PutBE(aafUInt8* p, aafUInt32 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<aafUInt8>(v & 0xFF);
        v >>= 8;
    }
}

// {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}, upper case.
std::string UIDText(const aafUID_t& u) {
    // The three integer fields go through PutBE, so the text shows them big-endian on every host.
    // Data4 is already a byte array and is printed as stored.
    aafUInt8 head[8];
    PutBE(head, u.Data1, 4);
    PutBE(head + 4, u.Data2, 2);
    PutBE(head + 6, u.Data3, 2);
    return "{" + Hex(head, 4) + "-" + Hex(head + 4, 2) + "-" + Hex(head + 6, 2) + "-" + Hex(u.Data4, 2) + "-" +
           Hex(u.Data4 + 2, 6) + "}";
}

// The 32 UMID bytes in text order. Material numbers made from a SMPTE label (the
// SDK's own IDs) keep the label first; UUID-style material is written as a GUID.
std::string MobIDText(const aafMobID_t& id) {
    static const aafUInt8 kLabelPrefix[6] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F};
    // Byte layout: 12 label bytes, the length byte, three instance bytes, then 16 material bytes.
    aafUInt8 b[32];
    std::memcpy(b, id.SMPTELabel, 12);
    b[12] = id.length;
    b[13] = id.instanceHigh;
    b[14] = id.instanceMid;
    b[15] = id.instanceLow;
    const aafUID_t& m = id.material;
    // Material is written Data4 first, then Data1, Data2 and Data3 big-endian, when two things
    // hold: the label ends in 0x00 and Data4 starts with kLabelPrefix. NewMobID builds its IDs
    // this way. Any other material is written in GUID field order.
    if (id.SMPTELabel[11] == 0x00 && std::memcmp(m.Data4, kLabelPrefix, sizeof kLabelPrefix) == 0) {
        std::memcpy(b + 16, m.Data4, 8);
        PutBE(b + 24, m.Data1, 4);
        PutBE(b + 28, m.Data2, 2);
        PutBE(b + 30, m.Data3, 2);
    } else {
        PutBE(b + 16, m.Data1, 4);
        PutBE(b + 20, m.Data2, 2);
        PutBE(b + 22, m.Data3, 2);
        std::memcpy(b + 24, m.Data4, 8);
    }
    return Hex(b, 32);
}

// Gives names to the six data definitions listed below. Any other AUID is shown in UIDText form.
std::string DataDefText(const aafUID_t& u) {
    static const struct {
        const aafUID_t* id;
        const char* name;
    } kNames[] = {
        {&kAAFDataDef_Picture, "picture"},
        {&kAAFDataDef_Sound, "sound"},
        {&kAAFDataDef_Timecode, "timecode"},
        {&kAAFDataDef_LegacyPicture, "legacy_picture"},
        {&kAAFDataDef_LegacySound, "legacy_sound"},
        {&kAAFDataDef_LegacyTimecode, "legacy_timecode"},
    };
    for (const auto& n : kNames) {
        if (SameUID(*n.id, u)) return n.name;
    }
    return UIDText(u);
}

// Returns a two-element array [numerator, denominator]. It holds only scalars, so it prints on one
// line.
Json Rational(const aafRational_t& r) { return Json::Arr().Push(Json::Int(r.numerator)).Push(Json::Int(r.denominator)); }

// ---------------------------------------------------------------------------
// Object graph: each object shows its class's kind, then the rows of its class that
// have a name in the dump, each value spelt by its type.

void FillObject(Json& j, const LayerObject& o);

// A class with dumpAs collapses to one string: the text of that property, or "" when the object
// lacks it. Every other object becomes a JSON object filled by FillObject.
Json ObjectJson(const LayerObject& o) {
    if (const PropDef* d = o.Class().dumpAs) {
        const std::wstring* s = o.Get<std::wstring>(*d);
        return Json::Str(s ? Utf8(*s) : std::string());
    }
    Json j = Json::Obj();
    FillObject(j, o);
    return j;
}

// The value of one property, or nothing for a type the dump does not show.
std::optional<Json> ValueJson(const PropRow& row, const PropValue& v) {
    // Every integer type is held as aafInt64 in the variant, so one branch covers them all. If a
    // stored alternative does not match its type, std::get throws, and AAFLayerDumpJSON turns that
    // into AAFRESULT_UNEXPECTED_EXCEPTION.
    switch (row.def->type) {
        case PropType::UInt8:
        case PropType::UInt16:
        case PropType::UInt32:
        case PropType::Int16:
        case PropType::Int32:
        case PropType::Int64:
            return Json::Int(std::get<aafInt64>(v));
        case PropType::Boolean:
            return Json::Bool(std::get<aafInt64>(v) != 0);
        case PropType::Rational:
            return Rational(std::get<aafRational_t>(v));
        case PropType::AUID:
            return Json::Str(UIDText(std::get<aafUID_t>(v)));
        case PropType::WeakRefDataDef:
            return Json::Str(DataDefText(std::get<aafUID_t>(v)));
        case PropType::MobID:
            return Json::Str(MobIDText(std::get<aafMobID_t>(v)));
        case PropType::String:
            return Json::Str(Utf8(std::get<std::wstring>(v)));
        case PropType::Int32Array: {
            Json a = Json::Arr();
            for (const aafInt32 n : std::get<std::vector<aafInt32>>(v)) a.Push(Json::Int(n));
            return a;
        }
        case PropType::StrongRef:
            // A single strong reference is stored as a one-element vector of ObjRef, and front()
            // needs that element to be present.
            return ObjectJson(*std::get<std::vector<ObjRef>>(v).front().get());
        case PropType::StrongRefVector:
        case PropType::StrongRefSet: {
            const auto& refs = std::get<std::vector<ObjRef>>(v);
            // An empty collection is left out unless its row has kRowAlways, in which case it
            // shows as [].
            if (refs.empty() && !(row.flags & kRowAlways)) return std::nullopt;
            Json a = Json::Arr();
            for (size_t i = 0; i < refs.size(); ++i) {
                // Indexed rows write each element as an object that starts with "index" (0, 1,
                // ...) followed by the element's own fields. FillObject is called directly here,
                // so dumpAs does not collapse these elements.
                if (row.flags & kRowIndexed) {
                    Json e = Json::Obj();
                    e.Add("index", Json::Int(static_cast<aafInt64>(i)));
                    FillObject(e, *refs[i].get());
                    a.Push(std::move(e));
                } else {
                    a.Push(ObjectJson(*refs[i].get()));
                }
            }
            return a;
        }
        // These types give no dump value, so the caller drops the row.
        case PropType::WeakRefClassDef:
        case PropType::WeakRefTypeDef:
        case PropType::StringArray:
        case PropType::Int64Array:
        case PropType::TimeStamp:
        case PropType::VersionType:
        case PropType::ProductVersion:
        case PropType::Unset:
            break;
    }
    return std::nullopt;
}

// Adds "kind" first when the class has one. Then adds one entry for each named row, in the class's
// row order.
void FillObject(Json& j, const LayerObject& o) {
    if (const char* kind = o.Class().dumpKind) j.Add("kind", Json::Str(kind));
    ForEachProperty(o, [&j](const PropRow& row, const PropValue* v) {
        // Rows with a null key are kept in the file only.
        if (!row.key) return;
        std::optional<Json> value;
        if (v) {
            value = ValueJson(row, *v);
        } else if (row.flags & kRowAlways) {
            value = Json::Arr();
        }
        if (!value) return;
        // "group.member" gathers the members into one object (a view of an image).
        const char* dot = std::strchr(row.key, '.');
        if (!dot) {
            j.Add(row.key, std::move(*value));
            return;
        }
        // Example: the keys "image.width" and then "image.height" build "image": {"width": ...,
        // "height": ...}. Last finds the group only when it is the most recent item. Rows of one
        // group must therefore be adjacent, or the group appears twice.
        const std::string group(row.key, dot);
        Json* last = j.Last(group);
        if (!last) last = &j.Add(group.c_str(), Json::Obj()).Back();
        last->Add(dot + 1, std::move(*value));
    });
}

// The output is {"mobs": [...]}, with mobs in the order of the header's Mobs(), followed by a
// trailing newline.
std::string DumpJSON(const ImplHeader& header) {
    Json mobs = Json::Arr();
    for (const ObjRef& r : header.Mobs()) mobs.Push(ObjectJson(*r.get()));
    Json root = Json::Obj();
    root.Add("mobs", std::move(mobs));
    std::string out;
    root.Write(out, 0);
    out += '\n';
    return out;
}

}  // namespace
}  // namespace aaflayer

// Size query: *pBytesNeeded is set to the text length plus one for the NUL before the buffer is
// checked. A null or short buffer therefore returns AAFRESULT_SMALLBUF together with the size to
// allocate. The copy includes the NUL. This function has its own try/catch instead of
// AAF_LAYER_BEGIN, so the fault switch neither counts it nor fails it.
HRESULT AAFLayerDumpJSON(IUnknown* pFile, char* pBuffer, aafUInt32 bufSize, aafUInt32* pBytesNeeded) {
    using namespace aaflayer;
    try {
        if (!pFile || !pBytesNeeded) return AAFRESULT_NULL_PARAM;
        // ImplOf returns a counted object. The holder takes it without adding a count and releases
        // it on every return path.
        Held<LayerUnknown> held(ImplOf(pFile), false);
        const ImplHeader* header = dynamic_cast<ImplHeader*>(held.get());
        // Both a file and a header are accepted. A file whose Header() is null gives
        // AAFRESULT_NOT_OPEN. Any other object, or an object from elsewhere, gives
        // AAFRESULT_INVALID_OBJ.
        if (const auto* file = dynamic_cast<ImplFile*>(held.get())) {
            header = file->Header();
            if (!header) return AAFRESULT_NOT_OPEN;
        }
        if (!header) return AAFRESULT_INVALID_OBJ;
        const std::string text = DumpJSON(*header);
        // The needed size is one byte more than the text and must fit in 32 bits, which is what
        // this limit ensures.
        if (text.size() >= 0xFFFFFFFFu) return AAFRESULT_BAD_SIZE;
        const auto needed = static_cast<aafUInt32>(text.size() + 1);
        *pBytesNeeded = needed;
        if (!pBuffer || bufSize < needed) return AAFRESULT_SMALLBUF;
        std::memcpy(pBuffer, text.c_str(), needed);
        return AAFRESULT_SUCCESS;
    } catch (const std::bad_alloc&) {
        return AAFRESULT_NOMEMORY;
    } catch (...) {
        return AAFRESULT_UNEXPECTED_EXCEPTION;
    }
}
