#ifndef CODECS_PICTURE_PSD_PSDCHANNELCODING_H
#define CODECS_PICTURE_PSD_PSDCHANNELCODING_H

// The encodings of PSD channel data: PackBits runs, zlib streams and zlib
// streams of row differences. Every decoder stops at the end of its input
// and never writes past the plane it is given.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PsdChannelCoding {

// Decodes PackBits packets from in[0, inLength) into out[0, outLength):
// a header h below 128 copies the next h + 1 bytes, 128 is skipped, a
// header above 128 repeats the next byte 257 - h times. Stops when the
// input is used up or the output is full; consumed and produced tell how
// far it got.
void packBitsDecode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
                    size_t& consumed, size_t& produced);

// Encodes one row into out[0, room): runs of two or more equal bytes as a
// header 1 - n and the byte (runs beyond 128 split), other bytes as
// literals of at most 128 bytes; a run of two between literal bytes is
// folded into the literal. An odd length is padded with the no-op header
// 128. The encoded length, or -1 when fewer than 2 bytes of room were
// left for a packet.
int packBitsEncode(const unsigned char* in, int length, unsigned char* out, int room);

// Inflates a whole zlib stream into the plane, which it fills at most.
// True when zlib reports the stream intact up to where it stopped.
bool inflateInto(const unsigned char* in, size_t inLength, unsigned char* plane, size_t planeLength);

// The zlib stream of the bytes; empty when zlib fails.
std::vector<unsigned char> deflateBytes(const unsigned char* in, size_t length);

// Big-endian 16-bit samples to host order and back (the same swap on a
// little-endian host, nothing on a big-endian one).
void bigEndianSamplesToHost(unsigned char* samples, size_t sampleCount);
inline void hostSamplesToBigEndian(unsigned char* samples, size_t sampleCount)
{
    bigEndianSamplesToHost(samples, sampleCount);
}

// Undoes the prediction of rows of `width` samples of 1 or 2 bytes (host
// order): each sample adds the one before it, modulo 256 or 65536.
void undoPrediction(unsigned char* plane, size_t planeLength, int64_t width, int bytesPerSample);
// The inverse: each sample keeps only its difference from the one before it.
void applyPrediction(unsigned char* plane, size_t planeLength, int64_t width, int bytesPerSample);

} // namespace PsdChannelCoding

#endif
