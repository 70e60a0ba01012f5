#ifndef IMBRA_CODEC_IMAGEFORMATCODEC_H
#define IMBRA_CODEC_IMAGEFORMATCODEC_H

// The codec interface: every file format of the library is one object behind
// ImageFormatCodec. Codecs that also work on byte streams add
// ImageFormatCodecStreamingInterface as a second base; each codec class keeps
// one static FormatCodecApiVersionInterface object naming the interface
// version it was written against.

#include "imbra/core/Geometry.h"
#include "imbra/codec/FormatCodecProperty.h"

namespace Imbra {

class StringBuffer;
class FileSpecifier;
class DataModel;
class CompanionFileResolverInterface;
class ReadImageFileInterface;
class WriteImageFileInterface;
class DataStreamInterface;


class ImageFormatCodec {
public:
    enum FormatDecodability {
        Decodable = 0,         // of this format and decodable by this codec
        NotDecodable = 1,      // of this format, but an encoding or variant this codec cannot decode
        NotThisFormat = 2,     // not of this format (also for an unusable specifier)
        DamagedFile = 3        // of this format but damaged
    };

    // Bits of capabilities().
    enum Capability { ReadsFiles = 1, WritesFiles = 16 };

    // The access kind through which a codec reads and writes data streams.
    static constexpr int StreamAccess = 6;

    virtual ~ImageFormatCodec() = default;
    virtual void codecVersion(int& major, int& minor, int& build) const = 0;
    virtual void apiVersion(int& major, int& minor) const = 0;
    virtual int capabilities() const = 0;
    virtual bool canCreateFile(const FileSpecifier& file) const = 0;
    virtual bool hasWeakSignature() const = 0;
    virtual bool usesCompanionFiles() const = 0;
    virtual bool reservedQuery() const = 0;
    virtual bool supportsAccess(int kind) const = 0;
    virtual bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                  const StringBuffer* name) const = 0;
    virtual int numberOfExtensions() const = 0;
    virtual void extension(int index, StringBuffer& out) const = 0;
    virtual bool formatName(StringBuffer& out) const = 0;
    virtual bool formatDescription(StringBuffer& out) const = 0;
    virtual void formatNotes(StringBuffer& out) const = 0;
    virtual FormatDecodability isDecodableFile(const FileSpecifier& file,
                                               CompanionFileResolverInterface* resolver) const = 0;
    virtual bool isCompatibleDataModel(const DataModel& model, Size size) const = 0;
    virtual ReadImageFileInterface* newReadImageFile(const FileSpecifier& file,
                                                     CompanionFileResolverInterface* resolver) const = 0;
    virtual ReadImageFileInterface* newReadImageFile(const FileSpecifier& file) const = 0;
    virtual WriteImageFileInterface* newWriteImageFile() const = 0;
    virtual ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface& file) const = 0;

    // isCompatibleDataModel with the width and height of a size.
    bool isCompatible(const DataModel& model, const Size& size) const;

    // Reads fields 4, 5 and 6 (codec major, minor, build) of a codec version
    // text such as ",6,0,1,5,106,27,TiffFormatCodec,IMBRAFORGEBUILD".
    // Fields that are not numbers ("yyyy") read as 0, like a C decimal
    // conversion; missing fields leave 0.
    static void parseCodecVersion(const char* versionText, int& major, int& minor, int& build);

    // The answer every codec gives to apiVersion: 6 and 0.
    static void interfaceApiVersion(int& major, int& minor);
};

class ImageFormatCodecStreamingInterface {
public:
    virtual ~ImageFormatCodecStreamingInterface() = default;
    // Null for a null stream. The read file reads from the stream's current
    // position and does not own the stream.
    virtual ReadImageFileInterface* newReadImageFile(DataStreamInterface* stream) const = 0;
    // The write file writes to the stream and does not own it.
    virtual WriteImageFileInterface* newWriteImageFile(DataStreamInterface* stream) const = 0;
};

// Each codec derives a class named after itself with the suffix
// FormatCodecApiVersion from this one, overriding nothing.
class FormatCodecApiVersionInterface {
public:
    virtual ~FormatCodecApiVersionInterface() = default;
    virtual int majorVersion() const;
    virtual int minorVersion() const;
};

// Fills a new array (the caller deletes it with delete[]) with the codecs
// registered with the session, in registration order, that write files and
// accept the model and size; count is their number. The array has room for
// every registered codec.
void listCompatibleWriteCodecs(const DataModel& model, const Size& size,
                               ImageFormatCodec**& out, int& count);

} // namespace Imbra

#endif
