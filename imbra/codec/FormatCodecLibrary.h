#ifndef IMBRA_CODEC_FORMATCODECLIBRARY_H
#define IMBRA_CODEC_FORMATCODECLIBRARY_H

// The two codec registries. Each creates its codecs on first use, in a fixed
// order that is the index order and therefore the facade's registration (and
// detection) order, hands them out by index or key, and deletes them when
// asked. The registries own their codecs; everyone else keeps plain pointers.

#include <vector>

#include "imbra/codec/ImageFormatCodec.h"

namespace Imbra {

class PropertyStringProviderInterface;

// How one entry of a registry's table is made.
struct FormatCodecTableEntry {
    int key;
    ImageFormatCodec* (*create)(int patentFlag);
    const FormatCodecApiVersionInterface* (*apiVersion)();
    bool needsPatentFlag;   // created only while the patent flag is above 0
};

// The one static API-version object of a codec class.
template <class ApiVersion>
const FormatCodecApiVersionInterface* formatCodecApiVersionObject()
{
    static const ApiVersion object;
    return &object;
}

// A table entry for a codec constructed without arguments.
template <class Codec, class ApiVersion>
FormatCodecTableEntry formatCodecEntry(int key)
{
    return {key, [](int) -> ImageFormatCodec* { return new Codec(); }, &formatCodecApiVersionObject<ApiVersion>, false};
}

// A table entry for a codec constructed with the patent flag.
template <class Codec, class ApiVersion>
FormatCodecTableEntry patentFlagFormatCodecEntry(int key)
{
    return {key, [](int flag) -> ImageFormatCodec* { return new Codec(flag); }, &formatCodecApiVersionObject<ApiVersion>,
            false};
}

// A table entry for a codec that exists only while the patent flag is above 0.
template <class Codec, class ApiVersion>
FormatCodecTableEntry patentedFormatCodecEntry(int key)
{
    return {key, [](int) -> ImageFormatCodec* { return new Codec(); }, &formatCodecApiVersionObject<ApiVersion>, true};
}

// The mechanics both registries share: a table built once from its entries,
// never rebuilt; unloading clears codec pointers but keeps the entries.
class FormatCodecTable {
public:
    FormatCodecTable(std::vector<FormatCodecTableEntry> entries, int capacity);
    FormatCodecTable(const FormatCodecTable&) = delete;
    FormatCodecTable& operator=(const FormatCodecTable&) = delete;
    ~FormatCodecTable();

    // Builds the table on the first call (count below 0), then the count.
    int numberOfCodecs(int patentFlag);
    bool isBuilt() const { return count_ >= 0; }
    ImageFormatCodec* loadFormatCodec(int index) const;
    // Deletes the codec of the entry; -1 deletes all. Other indexes do nothing.
    void unloadFormatCodec(int index);
    int indexOfCodec(int key) const;
    ImageFormatCodec* codecByKey(int key) const;
    // Key of the index-th entry, -1 outside the table.
    int keyAt(int index) const;
    const FormatCodecApiVersionInterface* codecApiVersion(int key, int patentFlag) const;
    const FormatCodecApiVersionInterface* loadFormatCodecApiVersion(int index, int patentFlag) const;

private:
    struct Slot {
        int key;
        ImageFormatCodec* codec;
    };

    std::vector<FormatCodecTableEntry> entries_;
    std::vector<Slot> slots_;
    int capacity_;
    int count_;
};

// The codecs of the library proper: picture formats, TIFF and the bitonal formats.
class ImbraFormatCodecLibrary {
public:
    static int numberOfCodecs();
    static ImageFormatCodec* loadFormatCodec(int index);
    // Before deleting the TIFF codec, and once before deleting all (index -1),
    // releases libgeotiff's cached tables.
    static void unloadFormatCodec(int index);
    static int indexOfCodec(int key);
    static ImageFormatCodec* codecByKey(int key);
    // Null for a key outside the table; the GIF key only while the patent flag is above 0.
    static const FormatCodecApiVersionInterface* codecApiVersion(int key);
    static const FormatCodecApiVersionInterface* loadFormatCodecApiVersion(int index);
    static void setResourceLibraryPath(const char16_t* path);
    static void setPropertyStringProvider(PropertyStringProviderInterface* provider);
    // Patent flag 2 for (true, true), 1 for decoding only, 0 without decoding.
    // Changes which codecs exist only before the first numberOfCodecs.
    static void setPatentedEncodingSupportEnabled(bool decoding, bool encoding);

    // Keys of the table entries.
    enum Key {
        JfifKey = 0, PngKey = 1, TiffKey = 2, BmpKey = 3, CalsKey = 4, GeospotKey = 5, Ig4Key = 6,
        PictKey = 7, RlcKey = 8, TargaKey = 9, PcxKey = 10, FlicKey = 11, GifKey = 12
    };
};

// The built-in codecs: wavelet, geospatial, elevation and a few picture formats.
class InternalFormatCodecLibrary {
public:
    static int numberOfCodecs();
    static ImageFormatCodec* loadFormatCodec(int index);
    static void unloadFormatCodec(int index);
    static int indexOfCodec(int key);
    static ImageFormatCodec* codecByKey(int key);
    static const FormatCodecApiVersionInterface* codecApiVersion(int key);
    static const FormatCodecApiVersionInterface* loadFormatCodecApiVersion(int index);
    static void setResourceLibraryPath(const char16_t* path);
    static void setPropertyStringProvider(PropertyStringProviderInterface* provider);

    enum Key {
        MrSidKey = 0, DoqKey = 1, DemKey = 2, EcwKey = 3, Jpeg2000Key = 4, DtedKey = 5, AAIGridKey = 6,
        BAIGridKey = 7, QBTiffKey = 8, NITFKey = 9, FASTKey = 10, EXRKey = 11, PsdKey = 12, DDSKey = 13,
        HDRKey = 14
    };
};

} // namespace Imbra

#endif
