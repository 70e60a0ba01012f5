/*
 * Presents Radiance images to the codec framework as a format that can be recognised and read but
 * not written. Recognition has two stages: isRadianceFile checks the first bytes, and only when it
 * succeeds does isDecodableFile let HDRHeader parse the whole header. Opening a file leads to an
 * HDRReadFile, which parses the header again for itself. The codec keeps no state between calls,
 * so a file that changes after recognition is judged afresh when it is opened.
 */
#include "codecs/picture/hdr/HdrFormatCodec.h"

#include "codecs/picture/hdr/HdrHeader.h"
#include "codecs/picture/hdr/HdrReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const HDRFormatCodec::versionText = ",6,0,1,1,yyyy,xxxx,HDRFormatCodec,IMBRAFORGEBUILD";

namespace {

// HdrProperty.cpp uses the next two ids, 29105 and 29106, so an id added here must skip them.
enum MessageId {
    kFirstExtension = 29100,
    kSecondExtension = 29101,
    kFormatName = 29102,
    kFormatDescription = 29103,
    kFormatNotes = 29104
};

constexpr int kFileAccess = 2;
constexpr int kFirstLineBytes = 16;

} // namespace

void HDRFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void HDRFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
// Has to agree with newWriteImageFile, which returns null.
int HDRFormatCodec::capabilities() const { return ReadsFiles; }
bool HDRFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool HDRFormatCodec::hasWeakSignature() const { return false; }
bool HDRFormatCodec::usesCompanionFiles() const { return false; }
bool HDRFormatCodec::reservedQuery() const { return false; }
bool HDRFormatCodec::supportsAccess(int kind) const { return kind == kFileAccess; }

bool HDRFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    // Mirrors HDRReadFileFrame::getProperty, which creates a property for this identifier and
    // returns null for others; change both together.
    return id == FormatCodecPropertyInterface::ChannelOrderProperty;
}

int HDRFormatCodec::numberOfExtensions() const { return 2; }

void HDRFormatCodec::extension(int index, StringBuffer& out) const
{
    if (index == 0 || index == 1)
        loadInternalResourceString(index == 0 ? kFirstExtension : kSecondExtension, out);
    else
        out.set(0, nullptr, out.characterType());
}

bool HDRFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool HDRFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void HDRFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

bool HDRFormatCodec::isRadianceFile(const FileSpecifier& file)
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char line[kFirstLineBytes];
        int length = 0;
        // Stops at the line feed, or after 16 bytes of a longer line. A file that ends before
        // either is rejected, even if it starts with "#?".
        while (length < kFirstLineBytes) {
            int got = 0;
            stream.read(1, line + length, got);
            if (got != 1)
                return NotThisFormat;
            if (line[length++] == '\n')
                break;
        }
        // The length test guards line[1], which is not set when the file begins with a line feed
        // and length is 1.
        return length >= 2 && line[0] == '#' && line[1] == '?' ? Decodable : NotThisFormat;
    }) == Decodable;
}

ImageFormatCodec::FormatDecodability HDRFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // Separates foreign files from Radiance files that cannot be used: an XYZE file passes this
    // test and then gets NotDecodable from the parse.
    if (!isRadianceFile(file))
        return NotThisFormat;
    HDRHeader header;
    return header.parse(file) ? Decodable : NotDecodable;
}

bool HDRFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* HDRFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface*) const
{
    return newReadImageFile(file);
}

ReadImageFileInterface* HDRFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadFileWithCompanions<HDRReadFile>(this, file, nullptr);
}

WriteImageFileInterface* HDRFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* HDRFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
