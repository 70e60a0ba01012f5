#ifndef IMBRA_CODEC_COMPANIONFILES_H
#define IMBRA_CODEC_COMPANIONFILES_H

// Correlations kept in companion files beside an image: a world file, a .tab
// file or a .res file named after the image. Each knows its companion file
// and can read it (and, for world and .res files, write it).

#include <string>

#include "imbra/codec/CompanionFileName.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/FileSpecifier.h"

namespace Imbra {

class ImageFormatCodec;

// Supplied by the library's user to locate an image's companion files.
class CompanionFileResolverInterface {
public:
    virtual ~CompanionFileResolverInterface() = default;
    // The image's companion file with that extension (dot included) into
    // out; false when there is none.
    virtual bool resolveByExtension(const ImageFormatCodec* codec, const FileSpecifier& image,
                                    const StringBuffer& extension, FileSpecifier& out) = 0;
    // The file that candidate names for the image (a band file named inside
    // it, for instance) into out; false when it cannot be supplied.
    virtual bool resolveByName(const ImageFormatCodec* codec, const FileSpecifier& image,
                               const FileSpecifier& candidate, FileSpecifier& out) = 0;
};

// What codecs ask of a correlation kept in a companion file. Codecs call
// setImageSize (and, for writing, setBitsPerPixel) before read or write.
class FormatCodecExternalCorrelationInterface {
public:
    virtual ~FormatCodecExternalCorrelationInterface() = default;
    virtual FormatCodecExternalCorrelationInterface* clone() const = 0;
    virtual void getFileSpecifier(FileSpecifier& out) const = 0;
    virtual void getDirectory(FileSpecifier& out) const = 0;
    virtual void getFileName(StringBuffer& out) const = 0;
    virtual void getExtension(StringBuffer& out) const = 0;
    virtual void setFileName(const StringBuffer& name) = 0;
    virtual void setDirectory(const FileSpecifier& directory) = 0;
    virtual void read() = 0;
    virtual void write() = 0;
    virtual void setVariant(int variant) = 0;
    virtual void setImageSize(int rows, int columns) = 0;
    virtual void setBitsPerPixel(int bitsPerPixel) = 0;
};

class FormatCodecExternalCorrelation : public FormatCodecCorrelation,
                                       public FormatCodecExternalCorrelationInterface {
public:
    FormatCodecExternalCorrelation* clone() const override = 0;
};

// Keeps the companion file's name in its parts. Its read and write do
// nothing; each kind of companion file brings its own.
class FormatCodecExternalCorrelationBase : public FormatCodecExternalCorrelation {
public:
    FormatCodecExternalCorrelationBase();
    FormatCodecExternalCorrelationBase(const FormatCodecExternalCorrelationBase& other) = default;

    void getFileSpecifier(FileSpecifier& out) const override;
    void getDirectory(FileSpecifier& out) const override;
    void getFileName(StringBuffer& out) const override;
    void getExtension(StringBuffer& out) const override;
    // Both then compose the companion file's path. The name is the file name
    // without folder and extension.
    void setFileName(const StringBuffer& name) override;
    // The folder of the path given is taken (a folder path ends in "/").
    void setDirectory(const FileSpecifier& directory) override;
    void read() override;
    void write() override;
    void setVariant(int variant) override;
    void setImageSize(int rows, int columns) override;
    void setBitsPerPixel(int bitsPerPixel) override;

protected:
    // For reading a companion with a fixed extension (.res, .tab): through
    // the resolver when there is one, else beside a plain-file image. valid
    // tells whether the file exists and may be read.
    void findCompanionForReading(const ImageFormatCodec* codec, const FileSpecifier& image,
                                 CompanionFileResolverInterface* resolver, const std::string& extension);
    // Names the companion after the image with the extension and composes it.
    void nameAfterImage(const FileSpecifier& image, const std::string& extension);
    // Takes the path as the companion file (whatever the letter case of its
    // extension) and answers whether it exists and may be read.
    bool takeCompanion(const FileSpecifier& file);
    // The companion's path as UTF-8.
    std::string companionPath() const;
    void loadNameAndDescription(int nameId, int descriptionId);

    int variant() const { return variant_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int bitsPerPixel() const { return bitsPerPixel_; }

private:
    CompanionFileName companion_;
    int variant_;
    int rows_;
    int columns_;
    int bitsPerPixel_;
};

} // namespace Imbra

#endif
