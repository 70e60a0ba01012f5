/*
 * Keeps two tables of image codecs, one for the library proper and one for the built-in codecs,
 * and hands the codecs out by index or key. A table starts as a list of recipes; numberOfCodecs
 * runs them once, in list order, and fills the slots that the lookups read. Until that call the
 * lookups find nothing, so it has to come first; codecApiVersion is the exception, since it reads
 * the recipes. The static classes at the end are thin fronts over the tables, and the library one
 * adds a patent flag and the release of libgeotiff data.
 */
#include "imbra/codec/FormatCodecLibrary.h"

#include <new>
#include <utility>

#include <geotiff/geo_normalize.h>

#include "codecs/geo/aaigrid/AAIGridFormatCodec.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridFormatCodec.h"
#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/doq/DoqFormatCodec.h"
#include "codecs/geo/dted/DtedFormatCodec.h"
#include "codecs/geo/fast/FastFormatCodec.h"
#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/dds/DdsFormatCodec.h"
#include "codecs/picture/exr/ExrFormatCodec.h"
#include "codecs/picture/flic/FlicFormatCodec.h"
#include "codecs/picture/gif/GifFormatCodec.h"
#include "codecs/picture/hdr/HdrFormatCodec.h"
#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pict/PictFormatCodec.h"
#include "codecs/picture/png/PngFormatCodec.h"
#include "codecs/picture/psd/PsdFormatCodec.h"
#include "codecs/picture/targa/TargaFormatCodec.h"
#include "codecs/tiff/CalsFormatCodec.h"
#include "codecs/tiff/Ig4FormatCodec.h"
#include "codecs/tiff/MultiBandTiffFormatCodec.h"
#include "codecs/tiff/RlcFormatCodec.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/mrsidcodec/MrSidFormatCodec.h"
#include "platform/messages/MessageStrings.h"

namespace Imbra {

// --- the shared table mechanics ---------------------------------------------------

FormatCodecTable::FormatCodecTable(std::vector<FormatCodecTableEntry> entries, int capacity)
    : entries_(std::move(entries)), capacity_(capacity), count_(-1)
{
}

// Codecs are deleted only through unloadFormatCodec: at process exit the
// libraries some codecs shut down in their destructors may be gone already.
FormatCodecTable::~FormatCodecTable() = default;

// The count doubles as the built mark: -1 before the first call, 0 or more afterwards. The patent
// flag therefore matters on the first call and is ignored on later ones, and a codec that was
// unloaded is not made again.
int FormatCodecTable::numberOfCodecs(int patentFlag)
{
    if (count_ >= 0)
        return count_;
    count_ = 0;
    for (const FormatCodecTableEntry& entry : entries_) {
        // Entries past the capacity get no slot. The library table has 13 entries for a capacity
        // of 13 and the built-in one 15 for 19, so a fourteenth library entry needs a higher
        // number in libraryTable as well.
        if (count_ >= capacity_)
            break;
        // A skipped entry leaves no gap: entries after it would move down one index. GIF is the
        // one entry marked this way and stands last, so without the flag the library has 12 codecs
        // and their indexes stay the same.
        if (entry.needsPatentFlag && patentFlag <= 0)
            continue;
        ImageFormatCodec* codec = nullptr;
        try {
            codec = entry.create(patentFlag);
        } catch (const std::bad_alloc&) {
            codec = nullptr;        // the entry stays, without a codec
        }
        // The slot is added even when memory ran out, so that the indexes of later codecs do not
        // shift. Callers must therefore expect a null codec for an index or key that is in the
        // table.
        slots_.push_back({entry.key, codec});
        ++count_;
    }
    return count_;
}

// Goes from index to key and back to a slot, which is the same slot because keys do not repeat
// within a table. Null stands for an index outside the table, a table not yet built, a codec that
// could not be allocated and one that was unloaded.
ImageFormatCodec* FormatCodecTable::loadFormatCodec(int index) const
{
    const int key = keyAt(index);
    return key < 0 ? nullptr : codecByKey(key);
}

// Slots outlive their codecs, so the count, the indexes and the keys stay as they were. Pointers
// handed out earlier for a deleted codec are invalid from then on, so their holders have to let go
// of them first.
void FormatCodecTable::unloadFormatCodec(int index)
{
    if (index == -1) {
        for (Slot& slot : slots_) {
            delete slot.codec;
            // Cleared so that a second unload deletes null, which does nothing, and the lookups
            // report the codec as gone.
            slot.codec = nullptr;
        }
        return;
    }
    // An unbuilt table has a count of -1, so this test turns down every index then.
    if (index < 0 || index >= count_)
        return;
    delete slots_[static_cast<size_t>(index)].codec;
    slots_[static_cast<size_t>(index)].codec = nullptr;
}

// Scans the slots, not the entries, so a codec left out for want of the patent flag gives -1, as
// does any key before the table is built. Index and key are different numbers: BMP has key 3 but
// index 0 in the library table.
int FormatCodecTable::indexOfCodec(int key) const
{
    for (int i = 0; i < count_; ++i)
        if (slots_[static_cast<size_t>(i)].key == key)
            return i;
    return -1;
}

// Null has two meanings here: the key has no slot, or its slot has no codec. indexOfCodec tells
// them apart.
ImageFormatCodec* FormatCodecTable::codecByKey(int key) const
{
    const int index = indexOfCodec(key);
    return index < 0 ? nullptr : slots_[static_cast<size_t>(index)].codec;
}

// Keys start at 0 in both registries, so -1 cannot be mistaken for one.
int FormatCodecTable::keyAt(int index) const
{
    return index >= 0 && index < count_ ? slots_[static_cast<size_t>(index)].key : -1;
}

// Reads the entries rather than the slots, so it answers before the table is built and after a
// codec is unloaded. The flag is the caller's present one, which may differ from the flag the
// table was built with.
const FormatCodecApiVersionInterface* FormatCodecTable::codecApiVersion(int key, int patentFlag) const
{
    for (const FormatCodecTableEntry& entry : entries_)
        if (entry.key == key)
            return entry.needsPatentFlag && patentFlag <= 0 ? nullptr : entry.apiVersion();
    return nullptr;
}

// Unlike the lookup by key, this one depends on the slots, because an index has a meaning only
// once the table is built; before that the result is null.
const FormatCodecApiVersionInterface* FormatCodecTable::loadFormatCodecApiVersion(int index, int patentFlag) const
{
    const int key = keyAt(index);
    return key < 0 ? nullptr : codecApiVersion(key, patentFlag);
}

// --- the library registry ---------------------------------------------------------

namespace {

// Starts at 2, as if decoding and encoding had both been enabled. numberOfCodecs passes it on
// while building, when the TIFF codec takes it into its constructor, and the API-version lookups
// read it afresh on each call.
int libraryPatentFlag = 2;

// Creation order of the library registry (keys in brackets). Each codec adds
// its line here, at its place, when it joins the library:
//   [3] BmpFormatCodec, [2] TiffFormatCodec (constructed with the patent flag),
//   [4] CalsFormatCodec, [5] GeospotFormatCodec, [6] Ig4FormatCodec,
//   [7] PictFormatCodec, [8] RlcFormatCodec, [9] TargaFormatCodec,
//   [1] PngFormatCodec, [0] JfifFormatCodec, [10] PcxFormatCodec,
//   [11] FlicFormatCodec, [12] GifFormatCodec (only while the patent flag is above 0).
// A line reads, for example,
//   patentFlagFormatCodecEntry<TiffFormatCodec, TiffFormatCodecApiVersion>(ImbraFormatCodecLibrary::TiffKey),
// with formatCodecEntry for codecs built without arguments and
// patentedFormatCodecEntry for the GIF codec.
FormatCodecTable& libraryTable()
{
    // Constructed on the first call, so it does not depend on the order in which globals of other
    // source files are initialised. This stores the recipes alone; the codecs are constructed in
    // numberOfCodecs. The line order is the index order, so moving a line changes the indexes of
    // its neighbours.
    static FormatCodecTable table({
        formatCodecEntry<BmpFormatCodec, BmpFormatCodecApiVersion>(ImbraFormatCodecLibrary::BmpKey),
        patentFlagFormatCodecEntry<TiffFormatCodec, TiffFormatCodecApiVersion>(ImbraFormatCodecLibrary::TiffKey),
        formatCodecEntry<CalsFormatCodec, CalsFormatCodecApiVersion>(ImbraFormatCodecLibrary::CalsKey),
        formatCodecEntry<GeospotFormatCodec, GeospotFormatCodecApiVersion>(ImbraFormatCodecLibrary::GeospotKey),
        formatCodecEntry<Ig4FormatCodec, Ig4FormatCodecApiVersion>(ImbraFormatCodecLibrary::Ig4Key),
        formatCodecEntry<PictFormatCodec, PictFormatCodecApiVersion>(ImbraFormatCodecLibrary::PictKey),
        formatCodecEntry<RlcFormatCodec, RlcFormatCodecApiVersion>(ImbraFormatCodecLibrary::RlcKey),
        formatCodecEntry<TargaFormatCodec, TargaFormatCodecApiVersion>(ImbraFormatCodecLibrary::TargaKey),
        formatCodecEntry<PngFormatCodec, PngFormatCodecApiVersion>(ImbraFormatCodecLibrary::PngKey),
        formatCodecEntry<JfifFormatCodec, JfifFormatCodecApiVersion>(ImbraFormatCodecLibrary::JfifKey),
        formatCodecEntry<PcxFormatCodec, PcxFormatCodecApiVersion>(ImbraFormatCodecLibrary::PcxKey),
        formatCodecEntry<FlicFormatCodec, FlicFormatCodecApiVersion>(ImbraFormatCodecLibrary::FlicKey),
        patentedFormatCodecEntry<GifFormatCodec, GifFormatCodecApiVersion>(ImbraFormatCodecLibrary::GifKey),
    }, 13);
    return table;
}

// Creation order of the built-in registry (keys in brackets). Each codec adds
// its line here, at its place, when it joins:
//   [3] EcwFormatCodec, [0] MrSidFormatCodec, [1] DoqFormatCodec, [2] DemFormatCodec,
//   [4] Jpeg2000FormatCodec, [5] DtedFormatCodec, [6] AAIGridFormatCodec,
//   [7] BAIGridFormatCodec, [8] QBTiffFormatCodec, [9] NITFFormatCodec,
//   [10] FASTFormatCodec, [11] EXRFormatCodec, [12] PsdFormatCodec,
//   [13] DDSFormatCodec, [14] HDRFormatCodec.
// A line reads, for example,
//   formatCodecEntry<EcwFormatCodec, EcwFormatCodecApiVersion>(InternalFormatCodecLibrary::EcwKey),
FormatCodecTable& internalTable()
{
    // Works like libraryTable, but the keys are numbered apart: key 3 is ECW here and BMP there,
    // so a key has to be used with the registry it came from.
    static FormatCodecTable table({
        formatCodecEntry<EcwFormatCodec, EcwFormatCodecApiVersion>(InternalFormatCodecLibrary::EcwKey),
        formatCodecEntry<MrSidFormatCodec, MrSidFormatCodecApiVersion>(InternalFormatCodecLibrary::MrSidKey),
        formatCodecEntry<DoqFormatCodec, DoqFormatCodecApiVersion>(InternalFormatCodecLibrary::DoqKey),
        formatCodecEntry<DemFormatCodec, DemFormatCodecApiVersion>(InternalFormatCodecLibrary::DemKey),
        formatCodecEntry<Jpeg2000FormatCodec, Jpeg2000FormatCodecApiVersion>(InternalFormatCodecLibrary::Jpeg2000Key),
        formatCodecEntry<DtedFormatCodec, DtedFormatCodecApiVersion>(InternalFormatCodecLibrary::DtedKey),
        formatCodecEntry<AAIGridFormatCodec, AAIGridFormatCodecApiVersion>(InternalFormatCodecLibrary::AAIGridKey),
        formatCodecEntry<BAIGridFormatCodec, BAIGridFormatCodecApiVersion>(InternalFormatCodecLibrary::BAIGridKey),
        formatCodecEntry<QBTiffFormatCodec, QBTiffFormatCodecApiVersion>(InternalFormatCodecLibrary::QBTiffKey),
        formatCodecEntry<NITFFormatCodec, NITFFormatCodecApiVersion>(InternalFormatCodecLibrary::NITFKey),
        formatCodecEntry<FASTFormatCodec, FASTFormatCodecApiVersion>(InternalFormatCodecLibrary::FASTKey),
        formatCodecEntry<EXRFormatCodec, EXRFormatCodecApiVersion>(InternalFormatCodecLibrary::EXRKey),
        formatCodecEntry<PsdFormatCodec, PsdFormatCodecApiVersion>(InternalFormatCodecLibrary::PsdKey),
        formatCodecEntry<DDSFormatCodec, DDSFormatCodecApiVersion>(InternalFormatCodecLibrary::DDSKey),
        formatCodecEntry<HDRFormatCodec, HDRFormatCodecApiVersion>(InternalFormatCodecLibrary::HDRKey),
    }, 19);
    return table;
}

} // namespace

// Builds the table with the flag as it stands at the first call, so
// setPatentedEncodingSupportEnabled has to run earlier to have a say in it.
int ImbraFormatCodecLibrary::numberOfCodecs() { return libraryTable().numberOfCodecs(libraryPatentFlag); }
ImageFormatCodec* ImbraFormatCodecLibrary::loadFormatCodec(int index) { return libraryTable().loadFormatCodec(index); }

void ImbraFormatCodecLibrary::unloadFormatCodec(int index)
{
    FormatCodecTable& table = libraryTable();
    // keyAt gives -1 for a bad index, which is not TiffKey, and the second test skips the release
    // when the TIFF codec is already gone or could not be created. With -1 the release runs
    // whatever state the table is in.
    if (index == -1 || (table.keyAt(index) == TiffKey && table.loadFormatCodec(index)))
        GTIFDeaccessCSV();
    table.unloadFormatCodec(index);
}

int ImbraFormatCodecLibrary::indexOfCodec(int key) { return libraryTable().indexOfCodec(key); }
ImageFormatCodec* ImbraFormatCodecLibrary::codecByKey(int key) { return libraryTable().codecByKey(key); }

const FormatCodecApiVersionInterface* ImbraFormatCodecLibrary::codecApiVersion(int key)
{
    // Passes the present flag, so the GIF version object is withheld as soon as the flag drops to
    // 0, even if the GIF codec itself was created earlier.
    return libraryTable().codecApiVersion(key, libraryPatentFlag);
}

const FormatCodecApiVersionInterface* ImbraFormatCodecLibrary::loadFormatCodecApiVersion(int index)
{
    return libraryTable().loadFormatCodecApiVersion(index, libraryPatentFlag);
}

// The Imbra:: prefix picks the free function; without it the name would be found in the class
// first and the method would call itself.
void ImbraFormatCodecLibrary::setResourceLibraryPath(const char16_t* path) { Imbra::setResourceLibraryPath(path); }

void ImbraFormatCodecLibrary::setPropertyStringProvider(PropertyStringProviderInterface* provider)
{
    // Qualified for the same reason as in setResourceLibraryPath.
    Imbra::setPropertyStringProvider(provider);
}

void ImbraFormatCodecLibrary::setPatentedEncodingSupportEnabled(bool decoding, bool encoding)
{
    // Encoding without decoding counts as neither: (false, true) gives 0, while (true, false)
    // gives 1. A TIFF codec that exists already is not told of the change.
    libraryPatentFlag = !decoding ? 0 : (encoding ? 2 : 1);
}

// --- the built-in registry --------------------------------------------------------

int InternalFormatCodecLibrary::numberOfCodecs() { return internalTable().numberOfCodecs(0); }
ImageFormatCodec* InternalFormatCodecLibrary::loadFormatCodec(int index) { return internalTable().loadFormatCodec(index); }
// Deletes without the libgeotiff step that the library registry puts before its TIFF codec.
void InternalFormatCodecLibrary::unloadFormatCodec(int index) { internalTable().unloadFormatCodec(index); }
int InternalFormatCodecLibrary::indexOfCodec(int key) { return internalTable().indexOfCodec(key); }
ImageFormatCodec* InternalFormatCodecLibrary::codecByKey(int key) { return internalTable().codecByKey(key); }

const FormatCodecApiVersionInterface* InternalFormatCodecLibrary::codecApiVersion(int key)
{
    // The flag is 0 throughout this registry. No entry of its table asks for the flag or hands it
    // to a constructor, so the value has no effect here.
    return internalTable().codecApiVersion(key, 0);
}

const FormatCodecApiVersionInterface* InternalFormatCodecLibrary::loadFormatCodecApiVersion(int index)
{
    return internalTable().loadFormatCodecApiVersion(index, 0);
}

// The free function is named differently from the method, so it needs no Imbra:: prefix as in the
// library registry.
void InternalFormatCodecLibrary::setResourceLibraryPath(const char16_t* path) { setInternalResourceLibraryPath(path); }

void InternalFormatCodecLibrary::setPropertyStringProvider(PropertyStringProviderInterface* provider)
{
    setInternalPropertyStringProvider(provider);
}

} // namespace Imbra
