/*
 * Answers what the MrSID codec can do and hands out its read files. Recognition goes by name first
 * and by content second: isDecodableFile opens a reader only for a matching extension and drops it
 * after looking at the sample type. newReadImageFile leads to a MrSidReadFile that opens a reader
 * of its own, so nothing is carried over from the check. The entry points for writing decline.
 */
#include "codecs/wavelet/mrsidcodec/MrSidFormatCodec.h"

#include <new>
#include <string>

#include "codecs/wavelet/mrsid/MrSIDImageReader.h"
#include "codecs/wavelet/mrsidcodec/MrSidReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"
#include "platform/sidkit/KitPixel.h"
#include "platform/sidkit/LTUtilException.h"

using namespace Imbra;

const char* const MrSidFormatCodec::versionText = ",6,0,2,0,106,27,MrSidFormatCodec,IMBRAFORGEBUILD";

namespace {

// The message ids continue from 9104 in MrSidProperty.cpp, so a new one here must not run into
// those.
enum MessageId { kFormatName = 9100, kFormatDescription = 9101, kFormatNotes = 9102, kExtension = 9103 };

constexpr int kFileAccess = 1;

// The text after the path's last "." is "sid", whatever its case.
bool hasSidExtension(const std::string& path)
{
    // The last "." may belong to a directory: "/maps.v2/sid" gives "v2/sid", which fails the
    // length test.
    const size_t dot = path.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'S' is 0x53 and becomes 0x73.
    // Only the two cases of each letter can match.
    return extension.size() == 3 && (extension[0] | 0x20) == 's' && (extension[1] | 0x20) == 'i' &&
           (extension[2] | 0x20) == 'd';
}

} // namespace

void MrSidFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    // The numbers are parsed out of versionText, so its layout has to stay one that
    // parseCodecVersion understands.
    parseCodecVersion(versionText, major, minor, build);
}

void MrSidFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int MrSidFormatCodec::capabilities() const { return ReadsFiles; }
bool MrSidFormatCodec::canCreateFile(const FileSpecifier&) const { return false; }
bool MrSidFormatCodec::hasWeakSignature() const { return false; }
bool MrSidFormatCodec::usesCompanionFiles() const { return false; }
bool MrSidFormatCodec::reservedQuery() const { return false; }
bool MrSidFormatCodec::supportsAccess(int kind) const { return kind == kFileAccess; }

bool MrSidFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int MrSidFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored, since numberOfExtensions reports a single one.
void MrSidFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool MrSidFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool MrSidFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void MrSidFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability MrSidFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                       CompanionFileResolverInterface*) const
{
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return NotThisFormat;
    const std::string path = utf8Text(file.path());
    if (!hasSidExtension(path))
        return NotThisFormat;
    Sidkit::KitReference<Sidkit::MrSIDImageReader> reader(Sidkit::MrSIDImageReader::create());
    try {
        // Opening can fail through a null reader, a nonzero status or an exception. All end as
        // NotThisFormat, so running out of memory looks the same as a foreign file.
        if (!reader || reader->initializeFromFile(path, false, ReaderMemoryMode, ReaderOption) != 0)
            return NotThisFormat;
    } catch (const Sidkit::LTUtilException&) {
        return NotThisFormat;
    } catch (const std::bad_alloc&) {
        return NotThisFormat;
    }
    // The reader has accepted the file, so it is MrSID from here on and only the sample type
    // decides. The colour space is not looked at; MrSidReadFileFrame maps it to a data model.
    const Sidkit::KitDataType type = reader->pixelProps().dataType();
    return type == Sidkit::KitDataTypeUint8 || type == Sidkit::KitDataTypeUint16 ? Decodable : NotDecodable;
}

bool MrSidFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* MrSidFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                           CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<MrSidReadFile>(this, file, resolver);
}

ReadImageFileInterface* MrSidFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Both overloads share one path, with null standing for no resolver.
    return newReadImageFile(file, nullptr);
}

// Agrees with canCreateFile and capabilities, which announce reading only; the three have to
// change together.
WriteImageFileInterface* MrSidFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* MrSidFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
