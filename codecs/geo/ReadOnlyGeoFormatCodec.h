#ifndef CODECS_GEO_READONLYGEOFORMATCODEC_H
#define CODECS_GEO_READONLYGEOFORMATCODEC_H

// The common answers of the built-in codecs that read a grid or elevation
// format and write none: each is a thin class over its format's reader,
// answering the codec interface from a table of constants. A member codec
// gives the table and writes only its probe, its property test and its
// read-file factory:
//
//     const ReadOnlyGeoFormatCodec::Answers kAnswers = {
//         ",6,0,1,0,106,27,DtedFormatCodec,IMBRAFORGEBUILD", true, true, {2, 3}, {20103, 20104, 20105},
//         20100, 20101, 20102};
//     DtedFormatCodec::DtedFormatCodec() : ReadOnlyGeoFormatCodec(kAnswers) {}

#include <initializer_list>
#include <vector>

#include "imbra/codec/ImageFormatCodec.h"

class ReadOnlyGeoFormatCodec : public Imbra::ImageFormatCodec {
public:
    struct Answers {
        const char* versionText;
        // canCreateFile answers the creation probe; false without a test otherwise.
        bool probesCreation;
        bool usesCompanionFiles;
        std::vector<int> accessKinds;
        // Message ids of the extensions by index; an index outside them gives the first.
        std::vector<int> extensionIds;
        int nameId;
        int descriptionId;
        int notesId;
    };

    explicit ReadOnlyGeoFormatCodec(const Answers& answers);

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // Without a resolver.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    using Imbra::ImageFormatCodec::newReadImageFile;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    // A new read file on the path of the one given, without resolver.
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

protected:
    // Whether the specifier names a plain file by a path of some length:
    // every probe refuses anything else without opening it.
    static bool isPlainFilePath(const Imbra::FileSpecifier& file);
    // The property kinds every grid and elevation frame has: transparency,
    // correlation and sample format.
    static bool isGridPropertyKind(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id);

private:
    const Answers& answers_;
};

#endif
