/*
 * Answers for JPEG what a host asks of a format codec: version, names, extensions, supported
 * properties, whether a file can be decoded, and the objects that read and write it. A probe goes
 * from isDecodableFile, which checks the first bytes, to probeHeader, which lets libjpeg parse the
 * header and sorts the outcome into decodable, not decodable or a thrown corrupt-image exception.
 * Pixels are left to JfifReadFile and JfifWriteFile, which the factory methods create for a file
 * or a seekable stream. The methods here keep no state between calls.
 */
#include "codecs/picture/jfif/JfifFormatCodec.h"

#include <memory>

#include "codecs/picture/jfif/JfifLibjpeg.h"
#include "codecs/picture/jfif/JfifReadFile.h"
#include "codecs/picture/jfif/JfifWriteFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion has parseCodecVersion take the major, minor and build numbers from this text, so an
// edit here changes the version the codec reports.
const char* const JfifFormatCodec::versionText = ",6,0,1,1,106,27,JfifFormatCodec,IMBRAFORGEBUILD";

namespace {

// The numbers select string resources and have to match them. 7106 and 7108 also name the
// properties built in JfifProperty.cpp, so the two enums must change together.
enum MessageId {
    kFormatName = 7100,
    kFormatDescription = 7101,
    kFormatNotes = 7102,
    kFirstExtension = 7103,
    kCommentName = 7106,
    kProgressiveName = 7108,
    kOtherExtension = 7112
};

// A JPEG marker holds at most 65533 bytes of data, because its 16-bit length counts its own two
// bytes, so this limit keeps every comment whole.
constexpr int kCommentLimit = 65536;

// Reads the header of the stream's JPEG with the detection error exit.
ImageFormatCodec::FormatDecodability probeHeader(FormatStreamIo& stream)
{
    // Declared before the decompressor, which keeps a pointer to it, so that it is destroyed after
    // it.
    JfifErrorManager errors;
    setJfifDetectionErrors(errors);
    // A plain owner holds the struct until jpeg_create_decompress succeeds. Only then may
    // JfifDecompressor take over, since its deleter calls jpeg_destroy_decompress.
    std::unique_ptr<jpeg_decompress_struct> created(new jpeg_decompress_struct());
    created->err = &errors.pub;
    // The caller has already read the signature bytes, and libjpeg needs the file from its start.
    stream.seek(0, SeekableDataStreamInterface::FromStart);
    jpeg_decompress_struct* info = created.get();
    if (!jfifGuarded(errors, [&] { jpeg_create_decompress(info); }))
        return ImageFormatCodec::NotThisFormat;
    const JfifDecompressor decompressor(created.release());
    int header = JPEG_SUSPENDED;
    const bool read = jfifGuarded(errors, [&] {
        setJfifStreamSource(info, &stream);
        limitJfifDecompressor(info);
        jpeg_save_markers(info, JPEG_COM, kCommentLimit);
        // TRUE demands an image: a file with tables only raises an error, which the detection exit
        // reports as not decodable.
        header = jpeg_read_header(info, TRUE);
    });
    // Thrown only after jfifGuarded has returned, so the exception starts outside libjpeg's
    // frames.
    if (!read && errors.failure == JfifCorruptImage)
        throwCorruptImageFile();
    // An arithmetic-coded header parses without error, so the flag has to be tested separately.
    if (read && header == JPEG_HEADER_OK)
        return info->arith_code ? ImageFormatCodec::NotDecodable : ImageFormatCodec::Decodable;
    return ImageFormatCodec::NotDecodable;
}

} // namespace

void JfifFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void JfifFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int JfifFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool JfifFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool JfifFormatCodec::hasWeakSignature() const { return false; }
bool JfifFormatCodec::usesCompanionFiles() const { return false; }
bool JfifFormatCodec::reservedQuery() const { return false; }
bool JfifFormatCodec::supportsAccess(int kind) const { return kind == 1 || kind == StreamAccess; }

bool JfifFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty:
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::CorrelationProperty:
        return true;
    case FormatCodecPropertyInterface::CodecSpecificProperty: {
        // Codec-specific properties share one identifier and are told apart by name; without a
        // name there is nothing to match.
        if (!name)
            return false;
        StringBuffer comment;
        loadResourceString(kCommentName, comment);
        return equalPropertyNames(comment, *name);
    }
    default:
        return false;
    }
}

int JfifFormatCodec::numberOfExtensions() const { return 2; }

void JfifFormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 0 gives the first extension and any other index the second; numberOfExtensions limits
    // callers to 0 and 1.
    loadResourceString(index == 0 ? kFirstExtension : kOtherExtension, out);
}

bool JfifFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool JfifFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void JfifFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability JfifFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    // A header that libjpeg finds corrupt leaves as its exception, not as an answer.
    std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
    if (!stream)
        return NotThisFormat;
    unsigned char start[4];
    // A JPEG starts with the marker FF D8, and the next marker begins with FF again. A file
    // shorter than four bytes is not this format; the fourth byte is read but not compared.
    if (readFully(*stream, start, 4) != 4 || start[0] != 0xFF || start[1] != 0xD8 || start[2] != 0xFF)
        return NotThisFormat;
    return probeHeader(*stream);
}

bool JfifFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    // Each side must lie between 1 and 65534; 65535 is already refused.
    if (size.width <= 0 || size.width >= 65535 || size.height <= 0 || size.height >= 65535)
        return false;
    const int bits = model.bitsUsedPerPixel();
    // Colour needs 32-bit pixels, whether 24 or all 32 bits count as used, and grey needs exactly
    // 8 bits. These are the two pixel layouts the codec delivers.
    if (model.dataModelType() == DataModel::KindRgb)
        return model.dataType() == DataModel::ThirtyTwoBit && (bits == 24 || bits == 32);
    if (model.dataModelType() == DataModel::KindGray)
        return model.dataType() == DataModel::EightBit && bits == 8;
    return false;
}

ReadImageFileInterface* JfifFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<JfifReadFile>(this, file, resolver);
}

ReadImageFileInterface* JfifFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* JfifFormatCodec::newWriteImageFile() const { return new JfifWriteFile(this); }

ReadImageFileInterface* JfifFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* JfifFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<JfifReadFile>(this, stream);
}

WriteImageFileInterface* JfifFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<JfifWriteFile>(this, stream);
}

bool JfifFormatCodec::propertyName(int index, StringBuffer& out) const
{
    // An unknown index leaves out untouched.
    if (index != 0 && index != 1)
        return false;
    loadResourceString(index == 0 ? kCommentName : kProgressiveName, out);
    return true;
}
