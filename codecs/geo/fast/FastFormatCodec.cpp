/*
 * Recognises a FAST product from the name of one of its band or header files and opens it for
 * reading. The search runs both ways: findHeaderFile() goes from a file to its header, and the
 * data set built on that header calls findBandFile() for each band listed. In both searches the
 * caller's resolver is asked first and the folder second. The resolver passed last is kept under a
 * lock for the calls that bring none.
 */
#include "codecs/geo/fast/FastFormatCodec.h"

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastProperty.h"
#include "codecs/geo/fast/FastReadFile.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const FASTFormatCodec::versionText = ",6,0,1,0,106,27,FASTFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 25100, kFormatDescription = 25101, kFormatNotes = 25102, kExtension = 25103 };

constexpr int kAccessKinds[] = {2, 3, 4};
const char* const kHeaderExtension = ".FST";
constexpr size_t kSuffixLength = 3;   // HRF, HTM, HPN, B10 ...
constexpr size_t kSceneCharacter = 2; // the third character, 1 or 2 in L71... and L72...

FileSpecifier filePath(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

// The stream is closed again at once; only the success of the opening counts.
bool opens(const FileSpecifier& file) { return openFileToRead(file) != nullptr; }

// The header suffix and kind that a name's last three characters lead to;
// false for a name that is neither a band nor a header of a product.
bool headerSuffixOf(const std::string& last, std::string& suffix, int& kind, bool& isHeader)
{
    // The caller must pass exactly three characters, since the indexes below are not checked. For
    // a header name the suffix is left unset, as the file itself is the header.
    isHeader = false;
    // Names such as B10 or B70 lead to HRF. B80 is kept out here because it belongs to HPN further
    // down, and B61 and B62 fail on their last character and go on to HTM.
    if (last[0] == 'B' && last[2] == '0' && last[1] != '8') {
        suffix = "HRF";
        kind = FASTDataSet::HRF;
    } else if (last[0] == 'B' && last[1] == '6' && (last[2] == '1' || last[2] == '2')) {
        suffix = "HTM";
        kind = FASTDataSet::HTM;
    } else if (last == "B80" || last == "MTL") {
        suffix = "HPN";
        kind = FASTDataSet::HPN;
    } else if (last == "HRF" || last == "HTM" || last == "HPN") {
        kind = last == "HRF" ? FASTDataSet::HRF : last == "HTM" ? FASTDataSet::HTM : FASTDataSet::HPN;
        isHeader = true;
    } else {
        return false;
    }
    return true;
}

// A band name is a plain file name: it may not lead out of the header's folder.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

} // namespace

void FASTFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void FASTFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int FASTFormatCodec::capabilities() const { return ReadsFiles; }
bool FASTFormatCodec::canCreateFile(const FileSpecifier& file) const { return opens(file); }
bool FASTFormatCodec::hasWeakSignature() const { return true; }
bool FASTFormatCodec::usesCompanionFiles() const { return true; }
bool FASTFormatCodec::reservedQuery() const { return false; }

bool FASTFormatCodec::supportsAccess(int kind) const
{
    for (int supported : kAccessKinds)
        if (kind == supported)
            return true;
    return false;
}

bool FASTFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    // The format's own properties share one identifier, so only the name can tell them apart and a
    // null name supports nothing. BandFilename never matches, because propertyName() refuses it.
    if (id == FormatCodecPropertyInterface::CodecSpecificProperty) {
        if (!name)
            return false;
        StringBuffer text;
        for (int fastId = FASTCustomProperty::kFirstId; fastId <= FASTCustomProperty::kLastId; ++fastId)
            if (propertyName(fastId, text) && equalPropertyNames(text, *name))
                return true;
        return false;
    }
    return id == FormatCodecPropertyInterface::CorrelationProperty ||
           id == FormatCodecPropertyInterface::SampleFormatProperty;
}

int FASTFormatCodec::numberOfExtensions() const { return 1; }
void FASTFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool FASTFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool FASTFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void FASTFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability FASTFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface* resolver) const
{
    if (!opens(file))
        return NotThisFormat;
    // Kept even when it is null or the file turns out to be no product, so it replaces the one
    // from an earlier call. A file that does not open returns before this and leaves the earlier
    // one in place.
    keepResolver(resolver);
    return resultOr(NotThisFormat, [&] {
        FileSpecifier header;
        int kind = 0;
        if (!findHeaderFile(file, header, kind, resolver))
            return NotThisFormat;
        // Detection builds a whole data set, which reads the header and checks the band file
        // sizes, and then drops it. The cast relies on the answer being a value of the same
        // enumeration, held as an int.
        return static_cast<FormatDecodability>(FASTDataSet(*this, header, kind, resolver).detectionAnswer());
    });
}

bool FASTFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* FASTFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    keepResolver(resolver);
    return resultOr<ReadImageFileInterface*>(nullptr, [&] { return new FASTReadFile(this, file, resolver); });
}

ReadImageFileInterface* FASTFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // The kept pointer is borrowed, so the resolver of the last call must still exist when this
    // overload runs.
    return resultOr<ReadImageFileInterface*>(nullptr, [&] { return new FASTReadFile(this, file, keptResolver()); });
}

WriteImageFileInterface* FASTFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* FASTFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    // This takes the overload without a resolver, so the kept one serves here as well.
    return newReadImageFile(FileSpecifier(file.fileSpecifier()));
}

bool FASTFormatCodec::propertyName(int id, StringBuffer& name) const
{
    const int message = fastPropertyNameId(id);
    // A message number of 0 marks an identifier without a name. On false the name is left as it
    // was.
    if (id == FASTCustomProperty::BandFilename || message == 0)
        return false;
    loadInternalResourceString(message, name);
    return true;
}

bool FASTFormatCodec::findHeaderFile(const FileSpecifier& file, FileSpecifier& header, int& kind,
                                     CompanionFileResolverInterface* resolver) const
{
    if (file.type() != FileSpecifier::FilePath)
        return false;
    const CompanionPathParts parts = splitCompanionPath(utf8Text(file.path()));
    const std::string& name = parts.name;
    // The length test comes first so that the index is in range. A name such as "L71x_B10" passes:
    // its last three characters are the suffix and the one before them is the underscore.
    if (name.size() < kSuffixLength + 1 || name[name.size() - kSuffixLength - 1] != '_')
        return false;
    std::string suffix;
    bool isHeader = false;
    if (!headerSuffixOf(name.substr(name.size() - kSuffixLength), suffix, kind, isHeader))
        return false;
    // The file is its own header, so neither the resolver nor the folder is searched.
    if (isHeader) {
        header = file;
        return true;
    }
    // The underscore stays in the part that is kept: "L71x_B10" becomes "L71x_HRF".
    std::string candidate = name.substr(0, name.size() - kSuffixLength) + suffix;
    // The second attempt swaps 1 and 2 in the third character: for "L72x_B80" it looks for
    // "L72x_HPN" and then for "L71x_HPN". With another character there, the same name is tried
    // twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1 && candidate.size() > kSceneCharacter) {
            char& scene = candidate[kSceneCharacter];
            scene = scene == '1' ? '2' : scene == '2' ? '1' : scene;
        }
        FileSpecifier resolved;
        // A resolver's answer counts only if the file opens; otherwise the folder is searched
        // before the next name is tried.
        if (resolver && resolver->resolveByName(this, file, filePath(candidate + kHeaderExtension), resolved) &&
            opens(resolved)) {
            header = resolved;
            return true;
        }
        std::string found;
        // The path found is used from here on, not the one asked for, as the two may differ in
        // letter case.
        if (findReadableFile(parts.folder + candidate + kHeaderExtension, found)) {
            header = filePath(found);
            return true;
        }
    }
    return false;
}

bool FASTFormatCodec::findBandFile(const std::string& bandName, const FileSpecifier& header, FileSpecifier& out,
                                   CompanionFileResolverInterface* resolver) const
{
    FileSpecifier resolved;
    // The header file is passed as the starting point, so a resolver is asked relative to the
    // header and not to the file the user picked.
    if (resolver && resolver->resolveByName(this, header, filePath(bandName), resolved) && opens(resolved)) {
        out = resolved;
        return true;
    }
    std::string found;
    // A name that is not plain ends like a missing file: the result is false, out is untouched,
    // and the data set skips the band without counting it as located.
    if (!isPlainFileName(bandName) ||
        !findReadableFile(splitCompanionPath(utf8Text(header.path())).folder + bandName, found))
        return false;
    out = filePath(found);
    return true;
}

CompanionFileResolverInterface* FASTFormatCodec::keptResolver() const
{
    // The lock covers only the copying of the pointer; calls on the resolver itself run outside
    // it.
    std::lock_guard<std::mutex> hold(resolverLock_);
    return resolver_;
}

void FASTFormatCodec::keepResolver(CompanionFileResolverInterface* resolver) const
{
    std::lock_guard<std::mutex> hold(resolverLock_);
    resolver_ = resolver;
}
