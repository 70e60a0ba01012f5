#include "codecs/picture/png/PngFormatCodec.h"

#include <png.h>

#include <cstring>

#include "codecs/picture/png/PngLibraryCalls.h"
#include "codecs/picture/png/PngProperty.h"
#include "codecs/picture/png/PngReadFile.h"
#include "codecs/picture/png/PngWriteFile.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const PngFormatCodec::versionText = ",6,0,1,1,106,27,PngFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 11100, kFormatDescription = 11101, kExtension = 11102 };

constexpr int kSignatureBytes = 8;

// Reads up to count bytes, however the stream splits them; the number read.
int readFully(DataStreamInterface* stream, unsigned char* buffer, int count)
{
    int total = 0;
    while (total < count) {
        int got = 0;
        stream->read(count - total, buffer + total, got);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// The header behind a PNG signature: 0, or 1 when libpng rejects it or its
// methods are not the standard ones.
ImageFormatCodec::FormatDecodability probeHeader(DataStreamInterface* stream)
{
    png_structp png = newPngReadStruct();
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png)
            png_destroy_read_struct(&png, nullptr, nullptr);
        return ImageFormatCodec::NotThisFormat;
    }
    png_set_sig_bytes(png, kSignatureBytes);
    setPngStreamReader(png, stream);
    ImageFormatCodec::FormatDecodability answer = ImageFormatCodec::NotDecodable;
    if (readPngInfo(png, info)) {
        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
        answer = compression == 0 && filter == 0 ? ImageFormatCodec::Decodable : ImageFormatCodec::NotDecodable;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return answer;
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
void PngFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool PngFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool PngFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }

void PngFormatCodec::formatNotes(StringBuffer& out) const
{
    const char* notice = png_get_copyright(nullptr);
    if (!notice)
        notice = "";
    out.set(static_cast<int>(std::strlen(notice) + 1), reinterpret_cast<const unsigned char*>(notice),
            StringBuffer::AnsiText);
}

ImageFormatCodec::FormatDecodability PngFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return NotThisFormat;
    try {
        FormatStreamIo stream(file, false);
        if (!stream.open(DataStreamInterface::Reading))
            return NotThisFormat;
        unsigned char signature[kSignatureBytes];
        if (readFully(&stream, signature, kSignatureBytes) != kSignatureBytes
            || png_sig_cmp(signature, 0, kSignatureBytes) != 0)
            return NotThisFormat;
        const FormatDecodability answer = probeHeader(&stream);
        stream.close();
        return answer;
    } catch (IMBRAException* exception) {
        delete exception;
        return NotThisFormat;
    }
}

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
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::companionsOf(this, file, resolver);
    ReadImageFileInterface* readFile = new PngReadFile(this, file, correlations.get());
    correlations.release();   // the read file owns it now
    return readFile;
}

ReadImageFileInterface* PngFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* PngFormatCodec::newWriteImageFile() const { return new PngWriteFile(this); }

ReadImageFileInterface* PngFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    const FileSpecifier copy(file.fileSpecifier());
    return newReadImageFile(copy);
}

ReadImageFileInterface* PngFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return stream ? new PngReadFile(this, stream) : nullptr;
}

WriteImageFileInterface* PngFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return stream ? new PngWriteFile(this, stream) : nullptr;
}

bool PngFormatCodec::isPropertyKind(int kind) { return kind >= 0 && kind <= PngLastKind; }

bool PngFormatCodec::propertyName(int kind, StringBuffer& out)
{
    if (!isPropertyKind(kind))
        return false;
    pngPropertyName(kind, out);
    return true;
}
