/*
 * Answers the codec interface for PICT files: fixed replies about abilities, texts loaded by
 * message id, and a two-stage decodability check. The check looks at a few header bytes first and
 * runs PictDecoder over the file when they match. Opening a file for reading is passed on to
 * PictReadFile.
 */
#include "codecs/picture/pict/PictFormatCodec.h"

#include <algorithm>

#include "codecs/picture/pict/PictDecoder.h"
#include "codecs/picture/pict/PictHeader.h"
#include "codecs/picture/pict/PictReadFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion has this text parsed, so its comma-separated layout must stay one that
// parseCodecVersion accepts.
const char* const PictFormatCodec::versionText = ",6,0,1,0,106,27,PictFormatCodec,IMBRAFORGEBUILD";

namespace {

// The header test of the picture starting `base` bytes into the file.
PictVersion versionAt(SeekableDataStreamInterface& stream, int64_t fileSize, int64_t base)
{
    // Also covers a negative size from a failed seek, and keeps the byte count below above zero.
    if (fileSize <= base)
        return PictVersion::None;
    unsigned char start[kPictHeaderTestBytes];
    // A file ending 5 bytes after base asks for at most 5 bytes, not the full test length.
    const int want = static_cast<int>(std::min<int64_t>(fileSize - base, kPictHeaderTestBytes));
    const int got = readFullyAt(stream, base, start, want);
    // A negative read result becomes 0 here; converted to size_t unchanged it would be a huge
    // length.
    return pictVersionAt(start, static_cast<size_t>(std::max(got, 0)), fileSize, base);
}

} // namespace

void PictFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void PictFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int PictFormatCodec::capabilities() const { return ReadsFiles; }
bool PictFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool PictFormatCodec::hasWeakSignature() const { return false; }
bool PictFormatCodec::usesCompanionFiles() const { return false; }
bool PictFormatCodec::reservedQuery() const { return false; }
bool PictFormatCodec::supportsAccess(int kind) const { return kind == 0; }

bool PictFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int PictFormatCodec::numberOfExtensions() const { return 2; }

void PictFormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 0 gives the first extension and any other value the second, so callers should stay
    // below numberOfExtensions.
    loadResourceString(index == 0 ? PictExtensionText : PictSecondExtensionText, out);
}

bool PictFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(PictFormatNameText, out); }

bool PictFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadResourceString(PictFormatDescriptionText, out);
}

void PictFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(PictFormatNotesText, out); }

ImageFormatCodec::FormatDecodability PictFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    const FormatDecodability header = probeFile(file, [](SeekableDataStreamInterface& stream) {
        const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
        // Either position is enough: behind the preamble, or at byte 0 for a picture stored
        // without one.
        if (versionAt(stream, size, kPictPreambleBytes) == PictVersion::None
            && versionAt(stream, size, 0) == PictVersion::None)
            return NotThisFormat;
        return Decodable;
    });
    // A probe result other than Decodable is passed on as it is, which spares foreign files the
    // full parse.
    if (header != Decodable)
        return header;
    // Reads and unpacks the whole picture, but draws nothing, since drawing waits for getRow. A
    // matching header with unusable contents thus gives NotDecodable, not NotThisFormat.
    PictDecoder decoder;
    decoder.parse(file);
    return decoder.succeeded() ? Decodable : NotDecodable;
}

bool PictFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* PictFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<PictReadFile>(this, file, resolver);
}

ReadImageFileInterface* PictFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

// Null agrees with capabilities, which reports reading alone.
WriteImageFileInterface* PictFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* PictFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
