/*
 * Introduces the ECW decoder to the imaging library: fixed answers describe a read-only,
 * one-extension codec, while names and notes come from the resource strings. Whether a file can be
 * decoded is settled by opening a short-lived view on it and looking at its band count. Reading
 * itself is left to EcwReadFile, which the factory methods create. The wavelet kit is started with
 * the codec object and shut down with it, so the codec has to live as long as anything that reads
 * through it.
 */
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"

#include "codecs/wavelet/ecw/EcwView.h"
#include "codecs/wavelet/ecwcodec/EcwReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const EcwFormatCodec::versionText = ",6,0,1,0,106,27,EcwFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 2100, kFormatDescription = 2101, kExtension = 2102, kFormatNotes = 2103 };

constexpr int kFileAccess = 1;

} // namespace

// Copying is deleted in the class, so each startup here is matched by one shutdown in the
// destructor and the kit's count stays balanced.
EcwFormatCodec::EcwFormatCodec() { EcwKitStartup(); }
EcwFormatCodec::~EcwFormatCodec() { EcwKitShutdown(); }

void EcwFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void EcwFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int EcwFormatCodec::capabilities() const { return ReadsFiles; }
bool EcwFormatCodec::canCreateFile(const FileSpecifier&) const { return false; }
bool EcwFormatCodec::hasWeakSignature() const { return false; }
bool EcwFormatCodec::usesCompanionFiles() const { return false; }
bool EcwFormatCodec::reservedQuery() const { return false; }
bool EcwFormatCodec::supportsAccess(int kind) const { return kind == kFileAccess; }

bool EcwFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int EcwFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored because there is a single extension to give.
void EcwFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool EcwFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool EcwFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void EcwFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability EcwFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // Views are opened by name, so a specifier that is not a usable path is turned away before the
    // decoder is asked.
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return NotThisFormat;
    EcwView* view = nullptr;
    // No view was handed out on this path, so there is nothing to destroy before returning.
    if (EcwCbmCreateView(utf8Text(file.path()).c_str(), &view, nullptr) != EcwSuccess)
        return NotThisFormat;
    const EcwFileInfo* info = nullptr;
    FormatDecodability answer = NotThisFormat;
    // A two-band file, for example, opens as ECW but answers NotDecodable, which is distinct from
    // NotThisFormat. The band count has to be read before the view and its file go away below.
    if (EcwCbmViewFileInfo(view, &info) == EcwSuccess)
        answer = info->bands == 1 || info->bands == 3 || info->bands == 4 ? Decodable : NotDecodable;
    // Reached whether or not the header could be read, so the probe leaves no view behind.
    EcwCbmDestroyView(view, true);
    return answer;
}

bool EcwFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* EcwFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<EcwReadFile>(this, file, resolver);
}

ReadImageFileInterface* EcwFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* EcwFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* EcwFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
