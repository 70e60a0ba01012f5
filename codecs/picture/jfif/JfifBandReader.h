#ifndef CODECS_PICTURE_JFIF_JFIFBANDREADER_H
#define CODECS_PICTURE_JFIF_JFIFBANDREADER_H

// Bands of a JPEG frame at its full size, decoded by a decompressor of the
// reader's own on the frame's file, for a writer that takes the rows as
// they are stored: RGB of three bytes a pixel straight from libjpeg (four
// bytes, the last opaque, unless packed), or grey. libjpeg decodes from
// the top only: a reader asked for rows above those it has passed starts
// the file again.

#include <memory>
#include <vector>

#include "codecs/picture/jfif/JfifLibjpeg.h"
#include "imbra/codec/RowBands.h"
#include "imbra/core/StringBuffer.h"

class FormatStreamIo;

class JfifBandReader : public Imbra::RowBandReaderInterface {
public:
    // components: 3 for RGB rows, 1 for grey.
    JfifBandReader(const Imbra::StringBuffer& path, int rows, int columns, int components);
    JfifBandReader(const JfifBandReader&) = delete;
    JfifBandReader& operator=(const JfifBandReader&) = delete;
    ~JfifBandReader() override;

    // Throws "Corrupt image file" where libjpeg fails, as the frame's rows do.
    bool readRows(int first, int count, bool packed, const RowSink& take) override;
    // Packed RGB and grey go from libjpeg straight into out.
    bool readRowsInto(int first, int count, bool packed, unsigned char* out, int64_t stride,
                      int64_t rowBytes) override;

    // What a reader holds besides libjpeg's own buffers: its lines and a row.
    static int64_t workingBytes(int columns, int components);

private:
    void start();
    void finish();
    // Decodes rows up to end: those from first on into lines the target
    // gives, those above it into the reader's own; calls done(row, lines)
    // for each group of decoded lines of the band.
    template <class Target, class Done>
    void decode(int first, int end, Target target, Done done);

    Imbra::StringBuffer path_;
    int rows_, columns_, components_;
    std::unique_ptr<FormatStreamIo> stream_;
    JfifErrorManager errors_;
    JfifDecompressor decompressor_;
    // The next row libjpeg delivers; rows_ once it is finished.
    int next_ = -1;
    bool finished_ = false;
    std::vector<unsigned char> lines_;
    std::vector<unsigned char> row_;
};

#endif
