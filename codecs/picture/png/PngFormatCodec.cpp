/*
 * Answers the framework's questions about PNG support and makes the objects that read and write
 * the images. A probe compares the signature first and lets libpng parse the chunks ahead of the
 * image data only when it matches, so other formats are turned away early. Reading and writing go
 * to PngReadFile and PngWriteFile, which receive this codec together with the file or stream where
 * one is given. Property names come from the string resources by kind, and supportsProperty and
 * propertyName look them up through the same function.
 */
#include "codecs/picture/png/PngFormatCodec.h"

#include <png.h>

#include <cstring>

#include "codecs/picture/png/PngLibraryCalls.h"
#include "codecs/picture/png/PngProperty.h"
#include "codecs/picture/png/PngReadFile.h"
#include "codecs/picture/png/PngWriteFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const PngFormatCodec::versionText = ",6,0,1,1,106,27,PngFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 11100, kFormatDescription = 11101, kExtension = 11102 };

// Used both for the comparison in isDecodableFile and for png_set_sig_bytes in probeHeader. The
// two must agree, because libpng has to be told exactly how many bytes were already taken from the
// stream.
constexpr int kSignatureBytes = 8;

// The header behind a PNG signature: 0, or 1 when libpng rejects it or its
// methods are not the standard ones.
ImageFormatCodec::FormatDecodability probeHeader(DataStreamInterface& stream)
{
    PngReadStructures structures;
    if (!structures.made())
        return ImageFormatCodec::NotThisFormat;
    // The caller has already consumed the signature. Without this call libpng would look for a
    // signature where the first chunk starts and raise an error on a good file.
    png_set_sig_bytes(structures.png, kSignatureBytes);
    setPngStreamReader(structures.png, &stream);
    // This parses every chunk before the image data, not only the header, so a chunk that claims
    // more bytes than the stream holds also gives NotDecodable.
    if (!readPngInfo(structures.png, structures.info))
        return ImageFormatCodec::NotDecodable;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(structures.png, structures.info, &width, &height, &bitDepth, &colorType, &interlace, &compression,
                 &filter);
    return compression == PNG_COMPRESSION_TYPE_BASE && filter == PNG_FILTER_TYPE_BASE ? ImageFormatCodec::Decodable
                                                                                      : ImageFormatCodec::NotDecodable;
}

} // namespace

void PngFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void PngFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int PngFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool PngFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool PngFormatCodec::hasWeakSignature() const { return false; }
bool PngFormatCodec::usesCompanionFiles() const { return false; }
bool PngFormatCodec::reservedQuery() const { return false; }
bool PngFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

bool PngFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                      const StringBuffer* name) const
{
    // The framework's own identifiers are answered from the id alone and ignore the name. Only
    // CodecSpecificProperty needs it, since that one id stands for all the PNG kinds.
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty:
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::TransparencyProperty:
    case FormatCodecPropertyInterface::CorrelationProperty:
    case FormatCodecPropertyInterface::ColorProperty:
        return true;
    case FormatCodecPropertyInterface::CodecSpecificProperty:
        if (!name)
            return false;
        // The name is compared with the resource text of each kind, so a match depends on the
        // strings that are loaded, not on a fixed key.
        for (int kind = 0; kind <= PngLastKind; ++kind) {
            StringBuffer kindName;
            pngPropertyName(kind, kindName);
            if (*name == kindName)
                return true;
        }
        return false;
    default:
        return false;
    }
}

int PngFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored because numberOfExtensions answers 1.
void PngFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool PngFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool PngFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }

void PngFormatCodec::formatNotes(StringBuffer& out) const
{
    // libpng takes a null structure here, since the notice is a constant text that belongs to no
    // particular image.
    const char* notice = png_get_copyright(nullptr);
    if (!notice)
        notice = "";
    // The length counts the terminator: a notice of 3 characters is stored as 4 bytes, and a
    // missing notice as a single zero byte.
    out.set(static_cast<int>(std::strlen(notice) + 1), reinterpret_cast<const unsigned char*>(notice),
            StringBuffer::AnsiText);
}

ImageFormatCodec::FormatDecodability PngFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char signature[kSignatureBytes];
        // A file shorter than the signature is treated as another format, not as a damaged PNG.
        // png_sig_cmp answers 0 on a match.
        if (readFully(stream, signature, kSignatureBytes) != kSignatureBytes
            || png_sig_cmp(signature, 0, kSignatureBytes) != 0)
            return NotThisFormat;
        const FormatDecodability answer = probeHeader(stream);
        stream.close();
        return answer;
    });
}

// Only the kind of the data model and the size are tested; an empty or negative size is refused
// before the kind is looked at.
bool PngFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    if (size.width <= 0 || size.height <= 0)
        return false;
    const int type = model.dataModelType();
    return type == DataModel::KindRgb || type == DataModel::KindPalette || type == DataModel::KindGray
           || type == DataModel::KindBitonal;
}

ReadImageFileInterface* PngFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<PngReadFile>(this, file, resolver);
}

ReadImageFileInterface* PngFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* PngFormatCodec::newWriteImageFile() const { return new PngWriteFile(this); }

ReadImageFileInterface* PngFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* PngFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnStream<PngReadFile>(this, stream);
}

WriteImageFileInterface* PngFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnStream<PngWriteFile>(this, stream);
}

bool PngFormatCodec::isPropertyKind(int kind) { return kind >= 0 && kind <= PngLastKind; }

bool PngFormatCodec::propertyName(int kind, StringBuffer& out)
{
    // The range is tested first because pngPropertyName empties its output for a kind without a
    // name. Here out keeps its old content when the answer is false.
    if (!isPropertyKind(kind))
        return false;
    pngPropertyName(kind, out);
    return true;
}
