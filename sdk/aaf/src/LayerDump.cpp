// JSON view of a whole file: mobs in the order they were added, their slots,
// segments and descriptors; absent optional properties are left out.
#include "AAFLayerDump.h"

#include "AAFDataDefs.h"
#include "LayerClasses.h"

#include <cstdio>
#include <string>
#include <utility>

namespace aaflayer {

namespace {

// ---------------------------------------------------------------------------
// A small ordered JSON tree and its writer.

class Json {
public:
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

    Json& Add(const char* key, Json v) {
        m_items.emplace_back(key, std::move(v));
        return *this;
    }
    Json& Push(Json v) {
        m_items.emplace_back(std::string(), std::move(v));
        return *this;
    }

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

void AppendUtf8(std::string& out, unsigned long cp) {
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

// wchar_t text (UTF-16 or UTF-32, by platform) as UTF-8; broken units become U+FFFD.
std::string Utf8(const std::wstring& w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        unsigned long cp = static_cast<unsigned long>(w[i]) & (sizeof(wchar_t) == 2 ? 0xFFFFul : 0xFFFFFFFFul);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
            const unsigned long lo = static_cast<unsigned long>(w[i + 1]) & 0xFFFFul;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                cp = 0xFFFD;
            }
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Hex(const aafUInt8* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0xF];
    }
    return s;
}

void PutBE(aafUInt8* p, aafUInt32 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<aafUInt8>(v & 0xFF);
        v >>= 8;
    }
}

// {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}, upper case.
std::string UIDText(const aafUID_t& u) {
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
    aafUInt8 b[32];
    std::memcpy(b, id.SMPTELabel, 12);
    b[12] = id.length;
    b[13] = id.instanceHigh;
    b[14] = id.instanceMid;
    b[15] = id.instanceLow;
    const aafUID_t& m = id.material;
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

Json Rational(const aafRational_t& r) { return Json::Arr().Push(Json::Int(r.numerator)).Push(Json::Int(r.denominator)); }

// Helpers that add a property only when it is present.
void AddInt(Json& j, const char* key, const LayerObject& o, const PropDef& d) {
    if (const std::optional<aafInt64> v = o.Int(d)) j.Add(key, Json::Int(*v));
}
void AddRational(Json& j, const char* key, const LayerObject& o, const PropDef& d) {
    if (const aafRational_t* r = o.Get<aafRational_t>(d)) j.Add(key, Rational(*r));
}
void AddString(Json& j, const char* key, const LayerObject& o, const PropDef& d) {
    if (const std::wstring* s = o.Get<std::wstring>(d)) j.Add(key, Json::Str(Utf8(*s)));
}
void AddUID(Json& j, const char* key, const LayerObject& o, const PropDef& d) {
    if (const aafUID_t* u = o.Get<aafUID_t>(d)) j.Add(key, Json::Str(UIDText(*u)));
}
void AddDataDef(Json& j, const LayerObject& o) {
    if (const aafUID_t* u = o.Get<aafUID_t>(kProp_Component_DataDefinition)) j.Add("data_def", Json::Str(DataDefText(*u)));
}

// ---------------------------------------------------------------------------
// Object graph.

Json ComponentJson(const LayerObject& c) {
    Json j = Json::Obj();
    if (c.IsA(kClass_Sequence)) {
        j.Add("kind", Json::Str("sequence"));
        AddDataDef(j, c);
        AddInt(j, "length", c, kProp_Component_Length);
        Json comps = Json::Arr();
        for (const ObjRef& r : c.Refs(kProp_Sequence_Components)) comps.Push(ComponentJson(*r.get()));
        j.Add("components", std::move(comps));
    } else if (c.IsA(kClass_Timecode)) {
        j.Add("kind", Json::Str("timecode"));
        AddInt(j, "length", c, kProp_Component_Length);
        AddInt(j, "start", c, kProp_Timecode_Start);
        AddInt(j, "fps", c, kProp_Timecode_FPS);
        if (const std::optional<aafInt64> drop = c.Int(kProp_Timecode_Drop)) j.Add("drop", Json::Bool(*drop != 0));
    } else if (c.IsA(kClass_Filler)) {
        j.Add("kind", Json::Str("filler"));
        AddDataDef(j, c);
        AddInt(j, "length", c, kProp_Component_Length);
    } else if (c.IsA(kClass_SourceClip)) {
        j.Add("kind", Json::Str("source_clip"));
        AddDataDef(j, c);
        AddInt(j, "length", c, kProp_Component_Length);
        if (const aafMobID_t* id = c.Get<aafMobID_t>(kProp_SourceReference_SourceID))
            j.Add("source_mob_id", Json::Str(MobIDText(*id)));
        AddInt(j, "source_slot_id", c, kProp_SourceReference_SourceMobSlotID);
        AddInt(j, "start_time", c, kProp_SourceClip_StartTime);
    }
    return j;
}

void AddView(Json& j, const char* key, const LayerObject& o, const PropDef& h, const PropDef& w, const PropDef* x,
             const PropDef* y) {
    if (!o.Has(h)) return;
    Json v = Json::Obj();
    AddInt(v, "height", o, h);
    AddInt(v, "width", o, w);
    if (x) AddInt(v, "x_offset", o, *x);
    if (y) AddInt(v, "y_offset", o, *y);
    j.Add(key, std::move(v));
}

void AddLocators(Json& j, const LayerObject& d) {
    const std::vector<ObjRef>& locs = d.Refs(kProp_EssenceDescriptor_Locator);
    if (locs.empty()) return;
    Json urls = Json::Arr();
    for (const ObjRef& r : locs) {
        const std::wstring* url = r.get()->Get<std::wstring>(kProp_NetworkLocator_URLString);
        urls.Push(Json::Str(url ? Utf8(*url) : std::string()));
    }
    j.Add("locators", std::move(urls));
}

Json DescriptorJson(const LayerObject& d) {
    Json j = Json::Obj();
    if (d.IsA(kClass_MultipleDescriptor)) {
        j.Add("kind", Json::Str("multiple"));
        AddInt(j, "length", d, kProp_FileDescriptor_Length);
        AddRational(j, "sample_rate", d, kProp_FileDescriptor_SampleRate);
        AddLocators(j, d);
        Json sub = Json::Arr();
        for (const ObjRef& r : d.Refs(kProp_MultipleDescriptor_FileDescriptors)) sub.Push(DescriptorJson(*r.get()));
        j.Add("sub", std::move(sub));
        return j;
    }
    if (d.IsA(kClass_CDCIDescriptor)) {
        if (d.IsA(kClass_MPEGVideoDescriptor)) {
            j.Add("kind", Json::Str("mpeg_video"));
            AddInt(j, "max_gop", d, kProp_MPEGVideoDescriptor_MaxGOP);
            AddInt(j, "bit_rate", d, kProp_MPEGVideoDescriptor_BitRate);
            AddInt(j, "profile_and_level", d, kProp_MPEGVideoDescriptor_ProfileAndLevel);
        } else {
            j.Add("kind", Json::Str("cdci"));
        }
        AddInt(j, "horizontal_subsampling", d, kProp_CDCIDescriptor_HorizontalSubsampling);
        AddInt(j, "vertical_subsampling", d, kProp_CDCIDescriptor_VerticalSubsampling);
        AddInt(j, "color_siting", d, kProp_CDCIDescriptor_ColorSiting);
        AddInt(j, "component_width", d, kProp_CDCIDescriptor_ComponentWidth);
        AddUID(j, "compression", d, kProp_DigitalImageDescriptor_Compression);
        AddRational(j, "image_aspect_ratio", d, kProp_DigitalImageDescriptor_ImageAspectRatio);
        AddView(j, "displayed_view", d, kProp_DigitalImageDescriptor_DisplayHeight,
                kProp_DigitalImageDescriptor_DisplayWidth, &kProp_DigitalImageDescriptor_DisplayXOffset,
                &kProp_DigitalImageDescriptor_DisplayYOffset);
        AddView(j, "sampled_view", d, kProp_DigitalImageDescriptor_SampledHeight,
                kProp_DigitalImageDescriptor_SampledWidth, &kProp_DigitalImageDescriptor_SampledXOffset,
                &kProp_DigitalImageDescriptor_SampledYOffset);
        AddView(j, "stored_view", d, kProp_DigitalImageDescriptor_StoredHeight,
                kProp_DigitalImageDescriptor_StoredWidth, nullptr, nullptr);
        AddInt(j, "frame_layout", d, kProp_DigitalImageDescriptor_FrameLayout);
        if (const auto* map = d.Get<std::vector<aafInt32>>(kProp_DigitalImageDescriptor_VideoLineMap)) {
            Json lines = Json::Arr();
            for (const aafInt32 line : *map) lines.Push(Json::Int(line));
            j.Add("video_line_map", std::move(lines));
        }
    } else if (d.IsA(kClass_SoundDescriptor)) {
        j.Add("kind", Json::Str(d.IsA(kClass_PCMDescriptor) ? "pcm" : "sound"));
        AddInt(j, "average_bps", d, kProp_PCMDescriptor_AverageBPS);
        AddInt(j, "block_align", d, kProp_PCMDescriptor_BlockAlign);
        AddInt(j, "channel_count", d, kProp_SoundDescriptor_Channels);
        AddRational(j, "audio_sampling_rate", d, kProp_SoundDescriptor_AudioSamplingRate);
        AddInt(j, "quantization_bits", d, kProp_SoundDescriptor_QuantizationBits);
        AddUID(j, "compression", d, kProp_SoundDescriptor_Compression);
    }
    AddRational(j, "sample_rate", d, kProp_FileDescriptor_SampleRate);
    AddInt(j, "length", d, kProp_FileDescriptor_Length);
    AddLocators(j, d);
    return j;
}

Json MobJson(const ImplMob& mob) {
    Json j = Json::Obj();
    j.Add("kind", Json::Str(mob.IsA(kClass_MasterMob) ? "master" : "source"));
    AddString(j, "name", mob, kProp_Mob_Name);
    j.Add("mob_id", Json::Str(MobIDText(mob.MobID())));
    if (const LayerObject* desc = mob.Ref(kProp_SourceMob_EssenceDescription)) j.Add("descriptor", DescriptorJson(*desc));
    Json slots = Json::Arr();
    const std::vector<ObjRef>& refs = mob.Refs(kProp_Mob_Slots);
    for (size_t i = 0; i < refs.size(); ++i) {
        const LayerObject& s = *refs[i].get();
        Json slot = Json::Obj();
        slot.Add("index", Json::Int(static_cast<aafInt64>(i)));
        AddInt(slot, "slot_id", s, kProp_MobSlot_SlotID);
        AddString(slot, "name", s, kProp_MobSlot_SlotName);
        AddInt(slot, "physical_number", s, kProp_MobSlot_PhysicalTrackNumber);
        AddRational(slot, "edit_rate", s, kProp_TimelineMobSlot_EditRate);
        AddInt(slot, "origin", s, kProp_TimelineMobSlot_Origin);
        if (const LayerObject* seg = s.Ref(kProp_MobSlot_Segment)) slot.Add("segment", ComponentJson(*seg));
        slots.Push(std::move(slot));
    }
    j.Add("slots", std::move(slots));
    return j;
}

std::string DumpJSON(const ImplHeader& header) {
    Json mobs = Json::Arr();
    for (const ObjRef& r : header.Mobs()) mobs.Push(MobJson(*static_cast<const ImplMob*>(r.get())));
    Json root = Json::Obj();
    root.Add("mobs", std::move(mobs));
    std::string out;
    root.Write(out, 0);
    out += '\n';
    return out;
}

}  // namespace
}  // namespace aaflayer

HRESULT AAFLayerDumpJSON(IUnknown* pFile, char* pBuffer, aafUInt32 bufSize, aafUInt32* pBytesNeeded) {
    using namespace aaflayer;
    try {
        if (!pFile || !pBytesNeeded) return AAFRESULT_NULL_PARAM;
        Held<LayerUnknown> held(ImplOf(pFile), false);
        const ImplHeader* header = dynamic_cast<ImplHeader*>(held.get());
        if (const auto* file = dynamic_cast<ImplFile*>(held.get())) {
            header = file->Header();
            if (!header) return AAFRESULT_NOT_OPEN;
        }
        if (!header) return AAFRESULT_INVALID_OBJ;
        const std::string text = DumpJSON(*header);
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
