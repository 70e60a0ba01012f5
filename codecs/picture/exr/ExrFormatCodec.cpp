/*
 * Describes the EXR format to the codec framework and creates its readers. Queries about names,
 * version and capabilities are answered from constants and string resources, without opening a
 * file. isDecodableFile looks at the start of a file, and the newReadImageFile overloads build an
 * EXRReadFile. The codec is read-only, so it hands out no writer.
 */
#include "codecs/picture/exr/ExrFormatCodec.h"

#include <cstring>

#include "codecs/picture/exr/ExrReadFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const EXRFormatCodec::versionText = ",6,0,1,1,106,27,EXRFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kExtension = 26100, kFormatName = 26102, kFormatDescription = 26103, kFormatNotes = 26110 };

constexpr int kFileAccess = 2;

} // namespace

void EXRFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void EXRFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int EXRFormatCodec::capabilities() const { return ReadsFiles; }
bool EXRFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool EXRFormatCodec::hasWeakSignature() const { return false; }
bool EXRFormatCodec::usesCompanionFiles() const { return false; }
bool EXRFormatCodec::reservedQuery() const { return false; }
bool EXRFormatCodec::supportsAccess(int kind) const { return kind == kFileAccess; }

bool EXRFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    // Decided by the identifier alone; the name argument is not consulted.
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int EXRFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored because numberOfExtensions reports a single one.
void EXRFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool EXRFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool EXRFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void EXRFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability EXRFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // The magic number that begins an OpenEXR file. Being static, the array can be used in the
    // lambda below without a capture.
    static const unsigned char magic[4] = {0x76, 0x2F, 0x31, 0x01};
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char start[4];
        // A file shorter than four bytes is turned down before the comparison, so memcmp does not
        // see unset bytes. Nothing after the signature is examined, so Decodable does not promise
        // that the rest can be read.
        if (readFully(stream, start, 4) < 4 || std::memcmp(start, magic, 4) != 0)
            return NotThisFormat;
        return Decodable;
    });
}

// False for each model and size, in keeping with newWriteImageFile returning null.
bool EXRFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* EXRFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<EXRReadFile>(this, file, resolver);
}

ReadImageFileInterface* EXRFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Shares the other overload's path; the null resolver means that the caller offers no
    // companion file lookup.
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* EXRFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* EXRFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    // The cast serves as a type test: a read file that is not an EXRReadFile gives null instead of
    // being reopened by this codec.
    return dynamic_cast<const EXRReadFile*>(&file) ? reopenByPath(*this, file) : nullptr;
}
