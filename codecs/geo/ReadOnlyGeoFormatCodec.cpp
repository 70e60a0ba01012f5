/*
 * Answers the codec interface from the constants in answers_, so a format's codec adds only what
 * depends on its files. Opening by specifier alone forwards to the two-argument newReadImageFile
 * with a null resolver, the overload through which a derived codec supplies its reader. The
 * writing side refuses throughout: the capabilities name reading only, no data model is compatible
 * and the write factory returns null.
 */
#include "codecs/geo/ReadOnlyGeoFormatCodec.h"

#include <algorithm>

#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// Keeps a reference, not a copy, so the table must outlive the codec; a namespace-scope constant
// does, a temporary would not.
ReadOnlyGeoFormatCodec::ReadOnlyGeoFormatCodec(const Answers& answers) : answers_(answers) {}

void ReadOnlyGeoFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(answers_.versionText, major, minor, build);
}

void ReadOnlyGeoFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int ReadOnlyGeoFormatCodec::capabilities() const { return ReadsFiles; }

bool ReadOnlyGeoFormatCodec::canCreateFile(const FileSpecifier& file) const
{
    // With probesCreation false the answer comes at once and the probe of the base never runs.
    return answers_.probesCreation && InternalFormatStreamIo::canCreateFile(file);
}

bool ReadOnlyGeoFormatCodec::hasWeakSignature() const { return false; }
bool ReadOnlyGeoFormatCodec::usesCompanionFiles() const { return answers_.usesCompanionFiles; }
bool ReadOnlyGeoFormatCodec::reservedQuery() const { return false; }

bool ReadOnlyGeoFormatCodec::supportsAccess(int kind) const
{
    return std::find(answers_.accessKinds.begin(), answers_.accessKinds.end(), kind) != answers_.accessKinds.end();
}

int ReadOnlyGeoFormatCodec::numberOfExtensions() const { return static_cast<int>(answers_.extensionIds.size()); }

void ReadOnlyGeoFormatCodec::extension(int index, StringBuffer& out) const
{
    // An index out of range falls back to entry 0, so the table must list at least one extension.
    // With {20103, 20104, 20105}, index 1 loads 20104, while -1 and 3 load 20103.
    const bool listed = index >= 0 && index < numberOfExtensions();
    loadInternalResourceString(answers_.extensionIds[listed ? static_cast<size_t>(index) : 0], out);
}

bool ReadOnlyGeoFormatCodec::formatName(StringBuffer& out) const
{
    return loadInternalResourceString(answers_.nameId, out);
}

bool ReadOnlyGeoFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(answers_.descriptionId, out);
}

void ReadOnlyGeoFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(answers_.notesId, out); }
bool ReadOnlyGeoFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* ReadOnlyGeoFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

// Callers have to expect null here, as there is no writer to hand out.
WriteImageFileInterface* ReadOnlyGeoFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* ReadOnlyGeoFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

bool ReadOnlyGeoFormatCodec::isPlainFilePath(const FileSpecifier& file)
{
    // The type is tested first, so the path is only asked of a specifier that holds one.
    return file.type() == FileSpecifier::FilePath && !file.path().isEmpty();
}

bool ReadOnlyGeoFormatCodec::isGridPropertyKind(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // A codec with further kinds has to test those itself beside this call.
    return id == FormatCodecPropertyInterface::TransparencyProperty ||
           id == FormatCodecPropertyInterface::CorrelationProperty ||
           id == FormatCodecPropertyInterface::SampleFormatProperty;
}
