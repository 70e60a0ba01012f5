#ifndef CODECS_WAVELET_ECW_ECWHUFFMANCODER_H
#define CODECS_WAVELET_ECW_ECWHUFFMANCODER_H

// The prefix code of sideband encoding 2: a code table (a tree in pre-order)
// followed by a bit stream, least significant bit first. Each symbol stands
// for one signed coefficient or for a run of zero coefficients.
//
// The tree is held as an array of nodes linked by index and is read, decoded
// and freed without recursion, so a table of 65,535 nested nodes needs no
// stack.

#include <cstdint>
#include <memory>
#include <vector>

class CEcwHuffmanCoder {
public:
    // A node: children by index into the tree's array (-1 when missing), the
    // 16-bit value and the run flag. For a run leaf the value is the number of
    // zeros less one.
    struct CCodeNode {
        int32_t child[2] = {-1, -1};
        int16_t value = 0;
        bool run = false;
        bool leaf = false;
    };

    // A code tree read from a table. nodes[0] is the root.
    class CTree {
    public:
        // Reads the table at bytes[*position .. length - 1] and moves the
        // position past it; false when the table is cut short by the length
        // or holds no node.
        bool read(const uint8_t* bytes, uint64_t length, uint64_t& position);
        const CCodeNode& root() const { return nodes_[0]; }
        const CCodeNode& node(int32_t index) const { return nodes_[index]; }
        // For every byte of the stream, where its eight bits lead from the
        // root: a leaf within them (with the bits it takes) or a node to go
        // on from. Built by read.
        struct Step {
            int32_t node;     // the leaf reached, or the node after 8 bits; -1 for a missing child
            uint8_t bits;     // bits taken
            bool leaf;
        };
        const Step* steps() const { return steps_; }

    private:
        void buildSteps();

        std::vector<CCodeNode> nodes_;
        Step steps_[256];
    };

    // One decoded symbol.
    struct Symbol {
        int16_t value;
        bool run;
    };

    // Decodes the symbol at bitPosition of stream (bitLength bits in all)
    // and advances the position; false for a path into a missing child or
    // past the end of the stream.
    static bool decodeSymbol(const CTree& tree, const uint8_t* stream, uint64_t bitLength,
                             uint64_t& bitPosition, Symbol& symbol);

    // Reads the table from the payload and decodes outputBytes / 2 16-bit
    // values (little-endian) into output; 0 on success, 46 when the tree
    // cannot be built, 1 for invalid data.
    int unpack(const uint8_t* payload, uint64_t payloadLength, uint8_t* output, uint64_t outputBytes);

    const CTree* tree() const { return tree_.get(); }

private:
    std::unique_ptr<CTree> tree_;
};

#endif
