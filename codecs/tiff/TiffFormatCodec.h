#ifndef CODECS_TIFF_TIFFFORMATCODEC_H
#define CODECS_TIFF_TIFFFORMATCODEC_H

// The library's TIFF codec: detection, the codec interface's answers, and the
// per-directory test that also decides which images of a file become frames.

#include <string>

#include <tiffio.h>

#include "codecs/tiff/TiffDirectory.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/StringBuffer.h"

class TiffFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    // 0 no patented coding, 1 patented decoding, 2 decoding and encoding.
    explicit TiffFormatCodec(int patentFlag);

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    // The TIFF writer (TiffWriteFile).
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Streaming: reading from a seekable stream; writing is not offered.
    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    // The name text of a TIFF property kind (0 .. 16); false for other kinds.
    virtual bool propertyName(int kind, Imbra::StringBuffer& out) const;
    // 2 patented encoding, 1 patented decoding, 0 neither.
    virtual int patentMode() const;

    // Whether the file is a TIFF none of whose images this codec decodes
    // (detection answers NotDecodable), and why: the rule that refuses the
    // layout of its first directory, as "tiled, 16 bits a sample".
    bool refusedLayout(const Imbra::FileSpecifier& file, std::string& why) const;

    // "$TIFF_Private_Tag#%05d" with the tag as an unsigned 16-bit number.
    static void privateTagName(int tag, Imbra::StringBuffer& out);
    // The geo data directory every GeoTIFF correlation of this codec uses
    // (empty: libgeotiff's own look-up).
    static void setGeoDataDirectory(const Imbra::StringBuffer& directory);
    static void geoDataDirectory(Imbra::StringBuffer& out);

    static const char* const versionText;

private:
    // A file's images as detection counts them: full-resolution images, or
    // reduced ones when it has no other.
    struct FileImages {
        int count = 0;
        // A page belongs to the band-separated multi-band codec.
        bool bandList = false;
        // Why the first directory has no image, when the file has none.
        std::string refusal;
    };
    FileImages fileImages(TIFF* handle) const;

    bool patentedDecoding_;
    bool patentedEncoding_;
};

class TiffFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

// What the per-directory test decides of a directory selected on the handle:
// the number of its images this codec decodes and, when it decodes none, why.
struct TiffDirectoryImages {
    int count = 0;
    // The page belongs to the band-separated multi-band codec.
    bool bandList = false;
    // The layout rule that refuses the directory, as "tiled, 16 bits a sample";
    // empty when count is above 0.
    std::string refusal;
};
TiffDirectoryImages directoryImages(TIFF* handle, const TiffDirectory& fields, bool includeReduced,
                                    bool patentDecoding);

// The largest strip in bytes, computed as the detection computes it:
// rowBytes(width, data type of the bits per pixel) times the rows of a strip.
int64_t tiffRowBytes(int64_t width, int dataType);
// The data type (DataModel::DataType) of a number of bits per pixel.
int tiffDataTypeOfBits(int bits);

#endif
