/*
 * Presents JPEG 2000 to the imaging library as a format that reads and writes files. A caller asks
 * what the codec supports, tests a file with isDecodableFile or an image with
 * isCompatibleDataModel, and then gets a read or write file object, which does the actual work.
 * The codec keeps the wavelet kit started from its constructor to its destructor. Both kinds of
 * file object are given a pointer to it, so it must outlive them.
 */
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000ReadFile.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000WriteFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "platform/ecwkit/EcwFile.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const Jpeg2000FormatCodec::versionText = ",6,0,1,0,106,27,Jpeg2000FormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId {
    kFormatName = 17100,
    kFormatDescription = 17101,
    kExtension = 17102,
    kSecondExtension = 17103,
    kFormatNotes = 17110
};

// One below the largest 32-bit signed int, 2147483647, so a side plus one still fits in an int.
constexpr int kLargestSide = 2147483646;
// Access kinds: the library's own and the file access.
constexpr int kLibraryAccess = 0, kFileAccess = 1;

} // namespace

// Each object adds one startup and its destructor one shutdown; copying is deleted in the class,
// since a copied object would add a shutdown with no startup of its own.
Jpeg2000FormatCodec::Jpeg2000FormatCodec() { EcwKitStartup(); }
Jpeg2000FormatCodec::~Jpeg2000FormatCodec() { EcwKitShutdown(); }

void Jpeg2000FormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void Jpeg2000FormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int Jpeg2000FormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool Jpeg2000FormatCodec::canCreateFile(const FileSpecifier& file) const
{
    return InternalFormatStreamIo::canCreateFile(file);
}
bool Jpeg2000FormatCodec::hasWeakSignature() const { return false; }
bool Jpeg2000FormatCodec::usesCompanionFiles() const { return false; }
bool Jpeg2000FormatCodec::reservedQuery() const { return false; }
bool Jpeg2000FormatCodec::supportsAccess(int kind) const { return kind == kLibraryAccess || kind == kFileAccess; }

bool Jpeg2000FormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                           const StringBuffer*) const
{
    // The datum and projection texts share one identifier, so this answer covers both; the name
    // argument plays no part.
    return id == kJpeg2000StringPropertyId || id == FormatCodecPropertyInterface::CompressionProperty ||
           id == FormatCodecPropertyInterface::CorrelationProperty;
}

int Jpeg2000FormatCodec::numberOfExtensions() const { return 2; }

void Jpeg2000FormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 1 picks the second extension; any other index, even one past the end, gives the first.
    loadInternalResourceString(index == 1 ? kSecondExtension : kExtension, out);
}

bool Jpeg2000FormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool Jpeg2000FormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void Jpeg2000FormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability Jpeg2000FormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                          CompanionFileResolverInterface*) const
{
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return NotThisFormat;
    CEcwFile kitFile;
    // Opening is not proof enough: the kit opens ECW files too, so the type is compared as well,
    // and only after a successful open. The answer is stored before close, while the file is still
    // open.
    const bool jpeg2000 =
        kitFile.open(utf16Text(file.path())) == EcwSuccess && kitFile.fileType() == EcwFileTypeJpeg2000;
    kitFile.close(true);
    return jpeg2000 ? Decodable : NotThisFormat;
}

bool Jpeg2000FormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    if (size.width < 1 || size.width > kLargestSide || size.height < 1 || size.height > kLargestSide)
        return false;
    const int bits = model.bitsUsedPerPixel();
    // RGB must sit in 32-bit pixels whether 24 or 32 of the bits are used, so a packed 24-bit
    // layout is turned down; grey must be 8 bits both ways.
    if (model.dataModelType() == DataModel::KindRgb)
        return model.dataType() == DataModel::ThirtyTwoBit && (bits == 24 || bits == 32);
    return model.dataModelType() == DataModel::KindGray && model.dataType() == DataModel::EightBit && bits == 8;
}

ReadImageFileInterface* Jpeg2000FormatCodec::newReadImageFile(const FileSpecifier& file,
                                                              CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<Jpeg2000ReadFile>(this, file, resolver);
}

ReadImageFileInterface* Jpeg2000FormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* Jpeg2000FormatCodec::newWriteImageFile() const { return new Jpeg2000WriteFile(this); }

ReadImageFileInterface* Jpeg2000FormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
