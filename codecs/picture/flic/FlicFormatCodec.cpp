/*
 * Presents FLI and FLC animations to the codec framework as a read-only format. A file is
 * recognised from its first bytes alone, and opening it creates a FlicReadFile, which does the
 * actual reading. The codec object holds no state of its own, and its names and notes come from
 * message resources.
 */
#include "codecs/picture/flic/FlicFormatCodec.h"

#include "codecs/picture/flic/FlicReadFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const FlicFormatCodec::versionText = ",6,0,1,0,106,27,FlicFormatCodec,IMBRAFORGEBUILD";

namespace {

// Both are compared with the 16-bit word at offset 4 of the file.
const unsigned kFliType = 0xAF11;
const unsigned kFlcType = 0xAF12;

} // namespace

void FlicFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void FlicFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int FlicFormatCodec::capabilities() const { return ReadsFiles; }
bool FlicFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool FlicFormatCodec::hasWeakSignature() const { return false; }
bool FlicFormatCodec::usesCompanionFiles() const { return false; }
bool FlicFormatCodec::reservedQuery() const { return false; }
bool FlicFormatCodec::supportsAccess(int kind) const { return kind == 0; }

bool FlicFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier, const StringBuffer*) const
{
    return false;
}

int FlicFormatCodec::numberOfExtensions() const { return 2; }

// Index 1 selects the second extension; every other index gives the first, without a range check.
void FlicFormatCodec::extension(int index, StringBuffer& out) const
{
    loadResourceString(index == 1 ? FlicSecondExtensionText : FlicExtensionText, out);
}

bool FlicFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(FlicFormatNameText, out); }

bool FlicFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadResourceString(FlicFormatDescriptionText, out);
}

void FlicFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(FlicFormatNotesText, out); }

ImageFormatCodec::FormatDecodability FlicFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        // Six bytes reach just to the end of the type word, so the probe does not look at
        // dimensions or chunks. A file can be reported decodable here and still be refused as
        // corrupt when its frame is decoded.
        unsigned char start[6];
        int got = 0;
        stream.read(sizeof start, start, got);
        // Closing before the tests covers both return paths.
        stream.close();
        if (got != static_cast<int>(sizeof start))
            return NotThisFormat;
        // The low byte comes first: 0x11 0xAF at offsets 4 and 5 gives 0xAF11, an FLI file.
        const unsigned type = littleEndian16(start + 4);
        return type == kFliType || type == kFlcType ? Decodable : NotThisFormat;
    });
}

// Only the data type counts; the size is ignored.
bool FlicFormatCodec::isCompatibleDataModel(const DataModel& model, Size) const
{
    return model.dataType() == DataModel::EightBit;
}

ReadImageFileInterface* FlicFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<FlicReadFile>(this, file, resolver);
}

// Without a resolver this ends in the same path as the overload above, which receives null.
ReadImageFileInterface* FlicFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

// Null matches capabilities(), which reports reading only.
WriteImageFileInterface* FlicFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* FlicFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
